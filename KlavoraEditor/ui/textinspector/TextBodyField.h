#pragma once
// The multi-line editor of a title's words. The model follows every keystroke (`onEdit`) while the
// edit is committed once when editing ends (`onCommit`); when another item comes to be edited, the
// pending words are committed to the item that was being edited, never to the new one; and the
// words under the caret are never replaced while the user is typing. Escape ends editing and
// commits. Main thread only.

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace klavora::editor {

class TitleBodyTextView : public QPlainTextEdit {
public:
    explicit TitleBodyTextView(QWidget* parent = nullptr);
    std::function<void()> onEndEditing;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class TextBodyField : public QWidget {
public:
    struct Binding {
        QString editingID;
        QString text;                                   // the model's words
        std::function<void(const QString&)> onEdit;     // every keystroke
        std::function<void(const QString&)> onCommit;   // once per finished edit
        QString placeholder;
        bool enabled = true;
    };

    explicit TextBodyField(QWidget* parent = nullptr);
    ~TextBodyField() override;

    // The synchronisation step, run with the field's current values on every update.
    void update(const Binding& binding);
    TitleBodyTextView* textView() const { return view_; }
    bool hasPendingEdit() const { return hasPendingEdit_; }

private:
    void finishPending();

    TitleBodyTextView* view_ = nullptr;
    std::optional<QString> owner_;
    std::function<void(const QString&)> onEdit_;
    std::function<void(const QString&)> onFinish_;
    bool hasPendingEdit_ = false;
    bool settingText_ = false;
};

}  // namespace klavora::editor
