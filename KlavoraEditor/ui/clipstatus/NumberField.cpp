#include "KlavoraEditor/ui/clipstatus/NumberField.h"

#include <QKeyEvent>

#include <cstdio>

namespace klavora::editor {

NumberField::NumberField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, [this] { commitTyping(); });
    showValue();
}

NumberField::~NumberField() = default;

void NumberField::setValue(std::optional<double> value) {
    value_ = value;
    if (!edit_) showValue();
}

QString NumberField::shownNumber() const {
    if (!value_) return QString();
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), *value_ * displayMultiplier);
    return QString::fromUtf8(text);
}

void NumberField::showValue() {
    setText(value_ ? shownNumber() + QString::fromStdString(valueSuffix) : QString());
    setToolTip(QString());
}

void NumberField::beginTyping() {
    if (edit_) return;
    edit_ = std::make_unique<NumberFieldTextEdit>();
    edit_->lower = lower;
    edit_->upper = upper;
    edit_->suffix = valueSuffix;
    edit_->multiplier = displayMultiplier;
    edit_->decimals = valueDecimals;
    edit_->onClamped = onClamped;
    edit_->onCommit = [this](double committed) {
        value_ = committed;
        if (onCommit) onCommit(committed);
    };
    message_.reset();
    setText(shownNumber());
    selectAll();
}

bool NumberField::commitTyping() {
    if (!edit_) return false;
    const auto outcome = edit_->commit(text().toStdString());
    if (outcome && std::holds_alternative<NumberFieldTextEdit::Invalid>(*outcome)) {
        message_ = std::get<NumberFieldTextEdit::Invalid>(*outcome).message;
        setToolTip(QString::fromStdString(*message_));
        return false;
    }
    edit_.reset();
    message_.reset();
    showValue();
    return outcome.has_value();
}

void NumberField::cancelTyping() {
    edit_.reset();
    message_.reset();
    showValue();
}

void NumberField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    beginTyping();
}

void NumberField::focusOutEvent(QFocusEvent* event) {
    // Leaving the field commits what was typed; text that is not a number gives the old value back.
    if (edit_ && !commitTyping()) cancelTyping();
    QLineEdit::focusOutEvent(event);
}

void NumberField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && edit_) {
        cancelTyping();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace klavora::editor
