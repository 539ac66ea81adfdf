// The grading controls on their own: what they report for each input and where they draw.

#include "KlavoraEditor/ui/grade/CurvePadViews.h"
#include "KlavoraEditor/ui/grade/DragNumberField.h"
#include "KlavoraEditor/ui/grade/GradeSlider.h"
#include "KlavoraEditor/ui/grade/GradeWheelPad.h"
#include "KlavoraEditor/ui/grade/GradingWheel.h"
#include "KlavoraEditor/ui/grade/HueCurvesEditor.h"
#include "KlavoraEditor/ui/grade/WheelBrightnessSlider.h"
#include "KlavoraEditor/ui/grade/WheelDisc.h"

#include "KlavoraEditor/ui/grade/tests/GradeTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace klavora::editor::gradeui {
namespace {

using viewtest::app;
using viewtest::key;
using viewtest::mouse;

// What a control reported, in order: "c" for a live value, "C" for a final one.
struct Reports {
    std::vector<std::pair<char, double>> values;
    std::function<void(double)> changed() {
        return [this](double v) { values.push_back({'c', v}); };
    }
    std::function<void(double)> committed() {
        return [this](double v) { values.push_back({'C', v}); };
    }
};

GradeSlider::Config sliderConfig(double value, double lower, double upper, double defaultValue, Reports& r) {
    GradeSlider::Config c;
    c.value = value;
    c.lower = lower;
    c.upper = upper;
    c.defaultValue = defaultValue;
    c.onChanged = r.changed();
    c.onCommit = r.committed();
    return c;
}

TEST(GradeControls, SliderNeutralPointFollowsDefaultGradientAndOrigin) {
    app();
    Reports r;
    const std::vector<QColor> three{Qt::blue, Qt::gray, Qt::yellow};
    struct Case {
        double lower, upper, defaultValue;
        bool gradient;
        std::optional<double> fillOrigin;
        double neutral, origin;
    } cases[] = {
        {-1, 1, 0, false, std::nullopt, 0, 0},  {0, 2, 1, false, std::nullopt, 0, 0},
        {0, 2, 1, true, std::nullopt, 1, 1},    {0, 2, 1, false, 1.0, 0, 1},
        {0, 2, 2, true, std::nullopt, 0, 0},    {0, 2, 5, false, std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        auto config = sliderConfig(0, c.lower, c.upper, c.defaultValue, r);
        if (c.gradient) config.gradient = three;
        config.fillOrigin = c.fillOrigin;
        GradeSlider slider(config);
        EXPECT_DOUBLE_EQ(slider.anchors().neutral, c.neutral) << c.lower << "..." << c.upper << " d " << c.defaultValue;
        EXPECT_DOUBLE_EQ(slider.anchors().origin, c.origin);
    }
}

TEST(GradeControls, SliderClickDragDoubleClickAndKeysReport) {
    app();
    Reports r;
    GradeSlider slider(sliderConfig(5, 0, 10, 0, r));
    slider.resize(206, 22);  // 200 points of travel
    // A click without movement in the middle is a drag: live at the press, live and final at the release.
    mouse(&slider, QEvent::MouseButtonPress, {103, 11});
    mouse(&slider, QEvent::MouseButtonRelease, {103, 11});
    EXPECT_EQ(r.values, (std::vector<std::pair<char, double>>{{'c', 5}, {'c', 5}, {'C', 5}}));
    // A fine drag moves a fifth as far, from the starting value.
    r.values.clear();
    mouse(&slider, QEvent::MouseButtonPress, {3, 11}, Qt::AltModifier);
    mouse(&slider, QEvent::MouseMove, {103, 11});
    mouse(&slider, QEvent::MouseButtonRelease, {103, 11});
    EXPECT_DOUBLE_EQ(r.values.back().second, 6);
    EXPECT_EQ(r.values.back().first, 'C');
    // Past the end, a plain drag stops at the bound.
    r.values.clear();
    mouse(&slider, QEvent::MouseButtonPress, {500, 11});
    EXPECT_DOUBLE_EQ(r.values.back().second, 10);
    mouse(&slider, QEvent::MouseButtonRelease, {500, 11});
    // A double-click restores the default, live then final.
    r.values.clear();
    mouse(&slider, QEvent::MouseButtonDblClick, {50, 11});
    EXPECT_EQ(r.values, (std::vector<std::pair<char, double>>{{'c', 0}, {'C', 0}}));

    GradeSlider unit(sliderConfig(0.999, 0, 1, 0, r));
    r.values.clear();
    key(&unit, Qt::Key_Right);
    key(&unit, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(r.values, (std::vector<std::pair<char, double>>{{'c', 1}, {'C', 1}, {'c', 0.998}, {'C', 0.998}}));
}

TEST(GradeControls, FocusByKeyboardClaimsTheArrowsFromTheWindowShortcuts) {
    app();
    Reports r;
    GradeSlider slider(sliderConfig(5, 0, 10, 0, r));
    auto claimed = [&](int code) {
        QKeyEvent event(QEvent::ShortcutOverride, code, Qt::NoModifier);
        event.ignore();
        QApplication::sendEvent(&slider, &event);
        return event.isAccepted();
    };
    QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&slider, &tab);
    EXPECT_TRUE(claimed(Qt::Key_Left));
    EXPECT_FALSE(claimed(Qt::Key_Z));
    // A click inside leaves the arrows to the window again.
    mouse(&slider, QEvent::MouseButtonPress, {10, 11});
    mouse(&slider, QEvent::MouseButtonRelease, {10, 11});
    EXPECT_FALSE(claimed(Qt::Key_Left));
}

TEST(GradeControls, BrightnessSliderGeometryAndInputs) {
    app();
    Reports r;
    struct Case {
        double lower, upper, zeroY;
    } cases[] = {{-50, 50, 48}, {-50, 100, 63}, {0, 100, 93}, {20, 80, 93}, {10, 10, 93}};
    for (const Case& c : cases) {
        WheelBrightnessSlider slider(0, c.lower, c.upper, "b", r.changed(), r.committed());
        EXPECT_DOUBLE_EQ(slider.zeroY(), c.zeroY) << c.lower << "..." << c.upper;
    }
    WheelBrightnessSlider slider(0, -50, 50, "Shadows brightness", r.changed(), r.committed());
    mouse(&slider, QEvent::MouseButtonPress, {11, 3});
    mouse(&slider, QEvent::MouseMove, {11, -40});
    mouse(&slider, QEvent::MouseButtonRelease, {11, 93});
    EXPECT_EQ(r.values, (std::vector<std::pair<char, double>>{{'c', 50}, {'c', 50}, {'c', -50}, {'C', -50}}));
    r.values.clear();
    mouse(&slider, QEvent::MouseButtonPress, {11, 48}, Qt::AltModifier);
    mouse(&slider, QEvent::MouseButtonRelease, {11, 3});
    EXPECT_NEAR(r.values.back().second, 10, 1e-9);
    WheelBrightnessSlider above(30, 20, 80, "b", r.changed(), r.committed());
    r.values.clear();
    mouse(&above, QEvent::MouseButtonDblClick, {11, 50});
    EXPECT_EQ(r.values, (std::vector<std::pair<char, double>>{{'c', 0}, {'C', 0}}));
    slider.setValue(12.5);
    EXPECT_EQ(slider.valueDescription().toStdString(), "13 percent");
    slider.setValue(-12.5);
    EXPECT_EQ(slider.valueDescription().toStdString(), "-13 percent");
}

TEST(GradeControls, WheelPadValueTextKeysAndDrags) {
    app();
    struct Text {
        double x, y;
        const char* text;
    } texts[] = {{0, 0, "Neutral"},
                 {0.002, 0, "Neutral"},
                 {0.003, 0.004, "Hue 53 degrees, strength 1 percent"},
                 {0, -1, "Hue 270 degrees, strength 100 percent"},
                 {1, 1, "Hue 45 degrees, strength 100 percent"}};
    for (const Text& t : texts) EXPECT_EQ(GradeWheelPad::valueDescription(t.x, t.y).toStdString(), t.text);

    std::vector<std::pair<double, double>> changed, committed;
    auto pad = [&](double x, double y) {
        return std::make_unique<GradeWheelPad>(
            x, y, "Shadows color", [&](double a, double b) { changed.push_back({a, b}); },
            [&](double a, double b) { committed.push_back({a, b}); });
    };
    auto at = pad(0, 0);
    EXPECT_EQ(at->reticleCentre(1, 0), QPointF(89, 48));
    key(at.get(), Qt::Key_Up);
    EXPECT_NEAR(committed.back().first, 0.01, 1e-12);
    EXPECT_NEAR(committed.back().second, 0, 1e-12);
    EXPECT_EQ(changed.size(), 1u);
    at->turnHueForward();
    EXPECT_NEAR(std::hypot(committed.back().first, committed.back().second), 0, 1e-12);
    auto half = pad(0.5, 0);
    key(half.get(), Qt::Key_Left);
    EXPECT_NEAR(committed.back().first, 0.5 * std::cos(2 * std::numbers::pi / 180), 1e-12);
    EXPECT_NEAR(committed.back().second, 0.5 * std::sin(2 * std::numbers::pi / 180), 1e-12);

    // A normal drag to the rim right of the centre reports the unit rim; a short press reports nothing.
    changed.clear();
    committed.clear();
    mouse(at.get(), QEvent::MouseButtonPress, {48, 48});
    mouse(at.get(), QEvent::MouseButtonRelease, {48.5, 48});
    EXPECT_TRUE(changed.empty() && committed.empty());
    mouse(at.get(), QEvent::MouseButtonPress, {48, 48});
    mouse(at.get(), QEvent::MouseMove, {96, 48});
    mouse(at.get(), QEvent::MouseButtonRelease, {96, 48});
    ASSERT_EQ(committed.size(), 1u);
    EXPECT_DOUBLE_EQ(committed[0].first, 1);
    EXPECT_DOUBLE_EQ(committed[0].second, 0);
    // Shift keeps a drag on the starting hue's ray; the opposite side gives the centre.
    auto diagonal = pad(0.5, 0.5);
    const QPointF start = diagonal->reticleCentre(0.5, 0.5);
    mouse(diagonal.get(), QEvent::MouseButtonPress, start);
    mouse(diagonal.get(), QEvent::MouseMove, diagonal->reticleCentre(0.9, 0.2), Qt::ShiftModifier);
    EXPECT_NEAR(changed.back().first, changed.back().second, 1e-12);
    mouse(diagonal.get(), QEvent::MouseButtonRelease, diagonal->reticleCentre(-0.5, -0.5));
    EXPECT_NEAR(committed.back().first, 0, 1e-12);
    EXPECT_NEAR(committed.back().second, 0, 1e-12);
    committed.clear();
    mouse(diagonal.get(), QEvent::MouseButtonDblClick, {2, 2});  // a corner, outside the disc
    EXPECT_TRUE(committed.empty());
    mouse(diagonal.get(), QEvent::MouseButtonDblClick, start);
    EXPECT_EQ(committed, (std::vector<std::pair<double, double>>{{0.0, 0.0}}));
}

TEST(GradeControls, WheelDiscPixels) {
    const QImage& image = wheelDiscImage();
    EXPECT_EQ(&image, &wheelDiscImage());
    ASSERT_EQ(image.width(), 192);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(96, 96));
    auto px = [&](int row, int column) {
        const uchar* p = image.constScanLine(row) + column * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    struct Case {
        int row, column;
        std::array<int, 4> rgba;
    } cases[] = {{95, 186, {255, 1, 0, 255}},
                 {5, 95, {126, 255, 0, 255}},
                 {95, 191, {127, 1, 0, 127}},
                 {0, 0, {0, 0, 0, 0}},
                 {95, 180, {0, 0, 0, 0}}};  // the band between disc and ring
    for (const Case& c : cases) EXPECT_EQ(px(c.row, c.column), c.rgba) << c.row << "," << c.column;
    const auto centre = px(95, 96);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[std::size_t(i)], 134, 2);
    EXPECT_EQ(centre[3], 255);
}

TEST(GradeControls, WheelHoldsTheHueWhileTheStrengthPassesZero) {
    app();
    std::vector<std::pair<double, double>> pads;
    GradingWheel::Callbacks callbacks;
    callbacks.onPadChanged = [&](double x, double y) { pads.push_back({x, y}); };
    callbacks.onPadCommit = [&](double x, double y) { pads.push_back({x, y}); };
    callbacks.onBrightnessChanged = [](double) {};
    callbacks.onBrightnessCommit = [](double) {};
    int resets = 0;
    callbacks.onReset = [&] { ++resets; };
    const double rad = std::numbers::pi / 180;
    GradingWheel wheel(GradeWheelMath::zones[0], 50 * std::cos(120 * rad), 50 * std::sin(120 * rad), 0, callbacks);
    auto onRay = [&](double degrees) {
        const auto [x, y] = pads.back();
        const double s = std::hypot(x, y);
        return s < 1e-9 || (std::fabs(x - s * std::cos(degrees * rad)) < 1e-9 && std::fabs(y - s * std::sin(degrees * rad)) < 1e-9);
    };
    for (double s : {30.0, 0.0}) {
        wheel.applyStrengthEdit(s, false);
        wheel.setValues(pads.back().first, pads.back().second, 0);
        EXPECT_TRUE(onRay(120));
    }
    wheel.applyStrengthEdit(30, true);
    EXPECT_TRUE(onRay(120));
    EXPECT_NEAR(std::hypot(pads.back().first, pads.back().second), 30, 1e-9);
    EXPECT_FALSE(wheel.strengthHue().held.has_value());

    // Committed at 0 the hue is kept for the next edit from the centre; a hue typed at the centre
    // places the wheel at strength 10.
    wheel.setValues(50 * std::cos(200 * rad), 50 * std::sin(200 * rad), 0);
    wheel.applyStrengthEdit(0, true);
    wheel.setValues(0, 0, 0);
    wheel.applyStrengthEdit(40, true);
    EXPECT_TRUE(onRay(200));
    wheel.setValues(0, 0, 0);
    EXPECT_EQ(wheel.hueField()->text().toStdString(), "–");
    wheel.applyHueEdit(90, true);
    EXPECT_NEAR(pads.back().first, 0, 1e-9);
    EXPECT_NEAR(pads.back().second, 10, 1e-9);
    EXPECT_FALSE(wheel.resetButton()->isVisibleTo(&wheel));
    wheel.setValues(0, 0, 5);
    EXPECT_TRUE(wheel.resetButton()->isVisibleTo(&wheel));
    wheel.resetWheel();
    EXPECT_EQ(resets, 1);
}

TEST(GradeControls, HueCurvesEditorKeysReadoutsAndNeutralReports) {
    std::vector<std::vector<CurvePoint>> changes, commits;
    HueCurvesEditor editor([&](auto, const auto& p) { changes.push_back(p); },
                           [&](auto, const auto& p) { commits.push_back(p); });
    editor.setPadSize(200, 150);
    editor.setFocused(true);
    EXPECT_EQ(editor.accessibilityValue(), "Flat");
    EXPECT_EQ(editor.readoutText({1, 1}), "Hue 0°  +30°");
    editor.selectChannel(HueQualifier::Channel::lum);
    EXPECT_EQ(editor.readoutText({0.25, 0.25}), "Hue 90°  -25%");
    EXPECT_EQ(editor.accessibilityLabel(), "Hue versus luma curve");

    // With nothing selected an arrow moves the middle of the six defaults and selects it.
    ASSERT_TRUE(editor.handleKeyPress(HueCurvesEditor::Key::up, false));
    ASSERT_EQ(commits.back().size(), 6u);
    EXPECT_NEAR(commits.back()[3].y, 0.51, 1e-12);
    EXPECT_EQ(editor.selectedIndex(), std::optional<std::size_t>(3));
    // Brackets wrap; Delete ignores the end points.
    editor.clearSelection();
    editor.handleKeyPress(HueCurvesEditor::Key::leftBracket, false);
    EXPECT_EQ(editor.selectedIndex(), std::optional<std::size_t>(5));
    EXPECT_FALSE(editor.handleKeyPress(HueCurvesEditor::Key::deleteBackward, false));
    editor.handleKeyPress(HueCurvesEditor::Key::rightBracket, false);
    EXPECT_EQ(editor.selectedIndex(), std::optional<std::size_t>(0));

    // A point dragged away and dropped back on the neutral line is reported as an empty list.
    const QRectF plot = plotRect({{200, 150}, 7, 12});
    const QPointF p = padPoint({0.5, 0.5}, plot), up = padPoint({0.5, 0.8}, plot);
    editor.dragChanged({p.x(), p.y()}, {up.x(), up.y()}, false);
    EXPECT_NEAR(changes.back()[3].y, 0.8, 1e-9);
    editor.dragEnded({p.x(), p.y()});
    EXPECT_TRUE(commits.back().empty());
}

TEST(GradeControls, ChannelChipSpeaksItsEditedState) {
    app();
    CurveChannelChip chip("Red", QColor(Qt::red));
    chip.setState(true, true);
    EXPECT_EQ(chip.accessibleName().toStdString(), "Red, edited");
    chip.setState(false, false);
    EXPECT_EQ(chip.accessibleName().toStdString(), "Red");
}

TEST(GradeControls, NumberFieldTypedTextCommitsOnceHeldRoundedOrNamesTheUnit) {
    app();
    Reports r;
    std::vector<double> clamped;
    DragNumberField::Config c;
    c.value = 0;
    c.lower = -5;
    c.upper = 5;
    c.format = QStringLiteral("%.2f");
    c.valueSuffix = QStringLiteral(" EV");
    c.valueDecimals = 1;
    c.onChanged = r.changed();
    c.onCommit = r.committed();
    c.onClamped = [&](double v) { clamped.push_back(v); };
    DragNumberField field(c);

    // Not a number: the message names the unit, nothing is reported and the text stays to correct.
    field.setText("bright");
    key(&field, Qt::Key_Return);
    EXPECT_EQ(field.message(), QStringLiteral("Enter a number in EV."));
    EXPECT_EQ(field.text(), QStringLiteral("bright"));
    EXPECT_TRUE(r.values.empty());

    struct Case {
        const char* text;
        double committed;
        std::vector<double> clamped;
    };
    for (const Case& t : {Case{"2.25 ev", 2.3, {}}, Case{"-2.25", -2.3, {}}, Case{"9 EV", 5, {9}}}) {
        SCOPED_TRACE(t.text);
        r.values.clear();
        clamped.clear();
        field.setText(t.text);
        key(&field, Qt::Key_Return);
        EXPECT_FALSE(field.message());
        ASSERT_EQ(r.values.size(), 2u);
        EXPECT_EQ(r.values[1].first, 'C');
        EXPECT_DOUBLE_EQ(r.values[1].second, t.committed);
        EXPECT_EQ(clamped, t.clamped);
    }
}

TEST(DragNumberFieldTest, ShowsAndReadsInDisplayUnits) {
    app();
    Reports r;
    DragNumberField::Config c;
    c.value = 0.5;
    c.lower = 0;
    c.upper = 1;
    c.format = QStringLiteral("%.0f");
    c.valueSuffix = QStringLiteral("%");
    c.displayMultiplier = 100;
    c.onCommit = r.committed();
    DragNumberField field(c);
    EXPECT_EQ(field.text(), QStringLiteral("50%"));
    field.setText("25");
    key(&field, Qt::Key_Return);
    ASSERT_FALSE(r.values.empty());
    EXPECT_DOUBLE_EQ(r.values.back().second, 0.25);
}

}  // namespace
}  // namespace klavora::editor::gradeui
