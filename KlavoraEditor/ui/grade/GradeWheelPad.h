#pragma once
// The circular colour pad of a grading wheel: a reticle on the shared colour disc whose direction
// from the centre is the hue of the tint and whose distance is its strength (unit coordinates, x
// right, y up). Drags are absolute, a fifth as far with Alt held when they begin, and kept on the
// starting hue's ray with Shift; a double-click resets; arrow keys turn the hue by 2 degrees and
// step the strength by 1 percent. The pad draws the position it is given and reports new ones.

#include "KlavoraEditor/ui/grade/KeyClaim.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace klavora::editor::gradeui {

class GradeWheelPad : public QWidget {
    Q_OBJECT

public:
    using Report = std::function<void(double x, double y)>;
    struct Polar {
        double strength;  // percent, at most 100
        double hue;       // degrees, 0...360
    };

    GradeWheelPad(double x, double y, const QString& accessibilityLabel, Report onChanged, Report onCommit,
                  double diameter = 96, QWidget* parent = nullptr);

    void setPosition(double x, double y);
    double x() const { return x_; }
    double y() const { return y_; }
    // The reticle centre of a position, in the pad's own points.
    QPointF reticleCentre(double x, double y) const;
    double travelRadius() const { return diameter_ / 2 - 7; }

    static Polar polar(double x, double y);
    static std::pair<double, double> position(Polar polar);
    static QString valueDescription(double x, double y);

    void accessibilityIncrement();
    void accessibilityDecrement();
    void turnHueForward() { turnHue(10); }
    void turnHueBack() { turnHue(-10); }
    void reset();

    QSize sizeHint() const override { return {int(diameter_), int(diameter_)}; }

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
        double startX, startY;
        bool fine, lockHue;
    };
    std::pair<double, double> candidate(QPointF p) const;
    void turnHue(double degrees);
    // The pad takes pointer input inside the circle inscribed in its square only.
    bool onDisc(QPointF p) const;
    void stepPolar(double strengthStep, double hueStep, bool live);

    double x_, y_;
    Report onChanged_, onCommit_;
    double diameter_;
    std::optional<QPointF> press_;
    std::optional<Drag> drag_;
    KeyClaim keyClaim_;
};

}  // namespace klavora::editor::gradeui
