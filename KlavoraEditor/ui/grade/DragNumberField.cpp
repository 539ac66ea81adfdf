#include "KlavoraEditor/ui/grade/DragNumberField.h"

#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace klavora::editor::gradeui {

DragNumberField::DragNumberField(Config config, QWidget* parent) : QLineEdit(parent), config_(std::move(config)) {
    setFixedWidth(config_.fieldWidth);
    setFixedHeight(20);
    // Narrow readouts take a smaller face so that three digits and a unit fit.
    setFont(uiFont(config_.fieldWidth < 40 ? 10.5 : 11.5));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextMargins(0, 0, 2, 0);
    setAccessibleName(config_.accessibilityLabel);
    setCursor(Qt::SizeHorCursor);
    setStyleSheet(QStringLiteral("QLineEdit{border:1px solid %1;border-radius:6px;background:%2;color:%3;padding:0 1px}")
                      .arg(hairline().name(QColor::HexArgb), controlFill().name(QColor::HexArgb),
                           inkStrong().name(QColor::HexArgb)));
    showValue();
}

void DragNumberField::setValue(std::optional<double> value) {
    if (value == config_.value) return;
    config_.value = value;
    if (!hasFocus() || scrubStart_) showValue();
}

QString DragNumberField::displayText() const {
    const auto shown = live_ ? std::optional<double>(*live_) : config_.value;
    if (config_.displayTextOverride) {
        if (auto text = config_.displayTextOverride(shown)) return *text;
    }
    if (!shown) return {};
    // Shown in display units; typed text is divided back by the same multiplier.
    return formatNumber(config_.format.toUtf8().constData(), *shown * config_.displayMultiplier) + config_.valueSuffix;
}

void DragNumberField::showValue() { setText(displayText()); }

double DragNumberField::kept(double v) const {
    if (config_.valueDecimals) {
        const double scale = std::pow(10.0, *config_.valueDecimals);
        v = std::round(v * scale) / scale;
    }
    return std::min(std::max(v, config_.lower), config_.upper);
}

bool DragNumberField::submitText(const QString& text) {
    if (!edit_) {
        edit_ = std::make_unique<NumberFieldTextEdit>();
        edit_->lower = config_.lower;
        edit_->upper = config_.upper;
        edit_->suffix = config_.valueSuffix.toStdString();
        edit_->multiplier = config_.displayMultiplier;
        edit_->decimals = config_.valueDecimals;
        edit_->onClamped = config_.onClamped;
        edit_->onCommit = [this](double v) {
            if (config_.onChanged) config_.onChanged(v);
            if (config_.onCommit) config_.onCommit(v);
        };
    }
    const auto outcome = edit_->commit(text.toStdString());
    if (outcome && std::holds_alternative<NumberFieldTextEdit::Invalid>(*outcome)) {
        message_ = QString::fromStdString(std::get<NumberFieldTextEdit::Invalid>(*outcome).message);
        setToolTip(*message_);
        return false;
    }
    endTyping();
    showValue();
    return outcome.has_value();
}

void DragNumberField::endTyping() {
    edit_.reset();
    message_.reset();
    setToolTip(QString());
}

void DragNumberField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !hasFocus()) {
        pressX_ = event->position().x();
        fine_ = (event->modifiers() & Qt::AltModifier) != 0;
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void DragNumberField::mouseMoveEvent(QMouseEvent* event) {
    if (!pressX_) {
        QLineEdit::mouseMoveEvent(event);
        return;
    }
    const double moved = event->position().x() - *pressX_;
    if (!scrubStart_ && std::fabs(moved) < 2) return;
    if (!scrubStart_) scrubStart_ = config_.value.value_or((config_.lower + config_.upper) / 2);
    const double motion = moved / (config_.displayMultiplier == 0 ? 1 : config_.displayMultiplier);
    live_ = kept(*scrubStart_ + motion * config_.dragSensitivity * (fine_ ? 0.2 : 1));
    showValue();
    if (config_.onChanged) config_.onChanged(*live_);
}

void DragNumberField::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressX_) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    pressX_.reset();
    if (scrubStart_) {
        const double last = *live_;
        scrubStart_.reset();
        live_.reset();
        if (config_.onCommit) config_.onCommit(last);
        showValue();
        return;
    }
    // A click without a scrub starts typing.
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void DragNumberField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    endTyping();
    showValue();
}

void DragNumberField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submitText(text());
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        endTyping();
        showValue();
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace klavora::editor::gradeui
