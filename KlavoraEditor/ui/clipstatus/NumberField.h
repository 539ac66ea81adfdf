#pragma once
// A number field that takes typed values: it shows its value with its unit, and a typed entry
// commits through one `NumberFieldTextEdit` session (parsed, held to the range, rounded, handed to
// `onCommit` once). An entry that is not a number stays open with its message; Escape ends it
// without a commit.

#include "KlavoraEditor/ui/clipstatus/NumberFieldTextEdit.h"

#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

class NumberField : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberField(QWidget* parent = nullptr);
    ~NumberField() override;

    double lower = 0;
    double upper = 1;
    double displayMultiplier = 1;
    std::string format = "%.2f";  // printf form of the shown number
    std::string valueSuffix;
    std::optional<int> valueDecimals;
    std::function<void(double)> onClamped;
    std::function<void(double)> onCommit;

    // None shows the mixed state (an empty field).
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return value_; }
    // The message of the last entry that was not a number, while its session is open.
    const std::optional<std::string>& message() const { return message_; }
    bool isTyping() const { return edit_ != nullptr; }

    // Starts a typing session, as focusing the field does.
    void beginTyping();
    // Commits the typed text; true when the session ended with a value.
    bool commitTyping();
    void cancelTyping();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showValue();
    QString shownNumber() const;

    std::optional<double> value_;
    std::unique_ptr<NumberFieldTextEdit> edit_;
    std::optional<std::string> message_;
};

} // namespace klavora::editor
