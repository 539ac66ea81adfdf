#pragma once
// A numeric field that shows a number, scrubs it by dragging sideways and takes typed values.
// Scrubbed and typed values are rounded to the field's decimals and kept inside its range; live
// values go to `onChanged` while the user scrubs, the final one to `onCommit`. Typed text commits
// through one `NumberFieldTextEdit` session, which also tells `onClamped` a typed value outside the
// range. An absent value shows an empty field (the clips differ).

#include "KlavoraEditor/ui/clipstatus/NumberFieldTextEdit.h"

#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>

namespace klavora::editor::gradeui {

class DragNumberField : public QLineEdit {
    Q_OBJECT

public:
    struct Config {
        std::optional<double> value;
        double lower = 0, upper = 1;
        double displayMultiplier = 1;
        QString format = QStringLiteral("%.0f");
        QString valueSuffix;
        double dragSensitivity = 1;  // value change per point of scrub motion
        std::optional<int> valueDecimals;
        int fieldWidth = 52;
        QString accessibilityLabel;
        // When it returns text, that text is shown instead of the number.
        std::function<std::optional<QString>(std::optional<double>)> displayTextOverride;
        std::function<void(double)> onChanged;
        std::function<void(double)> onCommit;
        std::function<void(double)> onClamped;
    };

    explicit DragNumberField(Config config, QWidget* parent = nullptr);

    void setValue(std::optional<double> value);
    std::optional<double> value() const { return config_.value; }
    QString displayText() const;
    // A typed entry, as Return would take it; false when it is not a number, whose message the
    // field then shows while the text stays for correcting.
    bool submitText(const QString& text);
    std::optional<QString> message() const { return message_; }
    const Config& config() const { return config_; }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    double kept(double v) const;
    void showValue();
    void endTyping();

    Config config_;
    std::optional<double> pressX_;
    std::optional<double> scrubStart_;
    std::optional<double> live_;
    bool fine_ = false;
    std::unique_ptr<NumberFieldTextEdit> edit_;
    std::optional<QString> message_;
};

}  // namespace klavora::editor::gradeui
