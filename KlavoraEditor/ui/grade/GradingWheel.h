#pragma once
// One colour wheel of the grade pane: the colour pad, the zone's brightness slider and a column of
// readouts (title, reset button, hue, strength and brightness fields). Pad positions are in percent.
// Hue and strength are a polar view of the pad; a hue is held while the strength passes through 0
// so that a strength scrub keeps its direction.

#include "KlavoraEditor/core/grade/GradeWheelMath.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

namespace klavora::editor::gradeui {

class DragNumberField;
class GradeWheelPad;
class WheelBrightnessSlider;

class GradingWheel : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(double, double)> onPadChanged, onPadCommit;
        std::function<void(double)> onBrightnessChanged, onBrightnessCommit;
        std::function<void()> onReset;
    };
    struct StrengthHue {
        std::optional<double> held;
        bool editing = false;
        bool operator==(const StrengthHue&) const = default;
    };

    GradingWheel(const GradeWheelMath::Zone& zone, double x, double y, double brightness, Callbacks callbacks,
                 QWidget* parent = nullptr);

    void setValues(double x, double y, double brightness);
    double shownHue() const;
    double shownStrength() const;
    bool centred() const;
    const StrengthHue& strengthHue() const { return strengthHue_; }

    void applyHueEdit(double hue, bool commit);
    void applyStrengthEdit(double strength, bool commit);
    void resetWheel();

    GradeWheelPad* pad() const { return pad_; }
    WheelBrightnessSlider* brightnessSlider() const { return slider_; }
    DragNumberField* hueField() const { return hue_; }
    DragNumberField* strengthField() const { return strength_; }
    DragNumberField* brightnessField() const { return brightnessField_; }
    QWidget* resetButton() const { return reset_; }

private:
    void report(double x, double y, bool commit);
    void syncReadouts();

    GradeWheelMath::Zone zone_;
    double x_, y_, brightness_;
    Callbacks callbacks_;
    StrengthHue strengthHue_;
    GradeWheelPad* pad_;
    WheelBrightnessSlider* slider_;
    DragNumberField* hue_;
    DragNumberField* strength_;
    DragNumberField* brightnessField_;
    QWidget* reset_;
};

}  // namespace klavora::editor::gradeui
