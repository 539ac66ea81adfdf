#pragma once
// The narrow vertical slider beside a colour pad that sets its zone's brightness: a fill from the
// zero point to the value, a zero tick and a small thumb over 90 points of travel. Drags are
// absolute (fine with Alt held when they begin), a double-click reports 0, the up and down arrows
// step by a hundredth of the range (a thousandth with Alt).

#include "KlavoraEditor/ui/grade/KeyClaim.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace klavora::editor::gradeui {

class WheelBrightnessSlider : public QWidget {
    Q_OBJECT

public:
    WheelBrightnessSlider(double value, double lower, double upper, const QString& accessibilityLabel,
                          std::function<void(double)> onChanged, std::function<void(double)> onCommit,
                          QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return value_; }
    static double trackFraction(double y) { return (93 - y) / 90; }
    // The y of a value, and of the zero point, in the slider's points.
    double valueY(double v) const;
    double zeroY() const;
    QString valueDescription() const;
    void accessibilityIncrement() { step(0.02); }
    void accessibilityDecrement() { step(-0.02); }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool event(QEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    struct Drag {
        double value, fraction;
        bool fine;
    };
    double valueAt(double y) const;
    void step(double share);
    void report(double v);

    double value_, lower_, upper_;
    std::function<void(double)> onChanged_, onCommit_;
    std::optional<Drag> drag_;
    KeyClaim keyClaim_;
};

}  // namespace klavora::editor::gradeui
