#include "KlavoraEditor/ui/textinspector/TextBodyField.h"

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace klavora::editor {
namespace {

bool isDark() { return EditorAppearance::current() == Appearance::Dark; }

}  // namespace

TitleBodyTextView::TitleBodyTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("titleBody");
    setUndoRedoEnabled(false);  // the session's undo owns the words
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    document()->setDocumentMargin(4);
    QFont face = font();
    face.setPointSizeF(13);
    setFont(face);
    const QString ink = isDark() ? "#E8E8EA" : "#222225";
    const QString placeholder = isDark() ? "#7D7D7F" : "#878789";
    setStyleSheet(QString("QPlainTextEdit { background: transparent; color: %1; selection-background-color: #7F3F98;"
                          " selection-color: white; }")
                      .arg(ink));
    QPalette colours = palette();
    colours.setColor(QPalette::PlaceholderText, QColor(placeholder));
    setPalette(colours);
}

void TitleBodyTextView::keyPressEvent(QKeyEvent* event) {
    // Escape ends editing and commits; it never reverts.
    if (event->key() == Qt::Key_Escape) {
        clearFocus();
        if (onEndEditing) onEndEditing();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TitleBodyTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (onEndEditing) onEndEditing();
}

TextBodyField::TextBodyField(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    view_ = new TitleBodyTextView(this);
    view_->setMinimumHeight(80);
    layout->addWidget(view_);
    view_->onEndEditing = [this] { finishPending(); };
    connect(view_, &QPlainTextEdit::textChanged, this, [this] {
        if (settingText_) return;
        hasPendingEdit_ = true;
        if (onEdit_) onEdit_(view_->toPlainText());
    });
}

TextBodyField::~TextBodyField() {
    // Removing the field while an edit is pending commits it.
    view_->onEndEditing = nullptr;
    finishPending();
}

void TextBodyField::finishPending() {
    if (!hasPendingEdit_) return;
    hasPendingEdit_ = false;
    if (onFinish_) onFinish_(view_->toPlainText());
}

void TextBodyField::update(const Binding& binding) {
    const bool sameOwner = owner_ && *owner_ == binding.editingID;
    if (!sameOwner || !binding.enabled) {
        // The pending words belong to the item that was being edited: its commit is still held.
        finishPending();
        if (view_->hasFocus()) {
            auto end = std::move(view_->onEndEditing);
            view_->clearFocus();
            view_->onEndEditing = std::move(end);
        }
    }
    owner_ = binding.editingID;
    onEdit_ = binding.onEdit;
    onFinish_ = binding.onCommit;
    view_->setReadOnly(!binding.enabled);
    view_->setPlaceholderText(binding.placeholder);
    if ((!sameOwner || !view_->hasFocus()) && view_->toPlainText() != binding.text) {
        settingText_ = true;
        view_->setPlainText(binding.text);
        settingText_ = false;
    }
}

}  // namespace klavora::editor
