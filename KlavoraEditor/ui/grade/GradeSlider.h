#pragma once
// The horizontal slider of a grading row: a thin track (plain with a fill from the neutral point,
// or painted with a gradient), a neutral tick and a narrow thumb. Dragging is absolute, or five
// times finer relative to the start with Alt held when it begins; a double-click restores the
// default; arrow keys step by a hundredth of the range (a thousandth with Alt). The slider draws
// the value it is given and reports new values live and once more as final.

#include <QColor>
#include "KlavoraEditor/ui/grade/KeyClaim.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace klavora::editor::gradeui {

class GradeSlider : public QWidget {
    Q_OBJECT

public:
    struct Config {
        double value = 0;
        double lower = 0, upper = 1;
        QString accessibilityLabel;
        std::optional<std::vector<QColor>> gradient;
        double defaultValue = 0;
        std::optional<double> fillOrigin;
        std::function<QString(double)> valueText;  // none: "%.2f"
        std::function<void(double)> onChanged;
        std::function<void(double)> onCommit;
    };
    struct Anchors {
        double lower, upper, span, neutral, origin;
    };

    explicit GradeSlider(Config config, QWidget* parent = nullptr);

    void setValue(double value);
    double value() const { return config_.value; }
    Anchors anchors() const;
    double fraction(double v) const;
    // The track position of a fraction for the current width.
    double trackX(double fraction) const;
    QString valueDescription() const;
    void accessibilityIncrement() { step(+0.01); }
    void accessibilityDecrement() { step(-0.01); }
    bool hovering() const { return hovering_; }

    QSize sizeHint() const override { return {120, 22}; }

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
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    struct Drag {
        double value, fraction;
        bool fine;
    };
    double usable() const;
    double valueAt(double x) const;
    void step(double share);
    void report(double v, bool commit);

    Config config_;
    std::optional<Drag> drag_;
    bool hovering_ = false;
    KeyClaim keyClaim_;
};

}  // namespace klavora::editor::gradeui
