#include "KlavoraEditor/ui/grade/GradingWheel.h"

#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/DragNumberField.h"
#include "KlavoraEditor/ui/grade/GradePalette.h"
#include "KlavoraEditor/ui/grade/GradeWheelPad.h"
#include "KlavoraEditor/ui/grade/WheelBrightnessSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klavora::editor::gradeui {

namespace {

constexpr double kTiny = 0.000001;
constexpr double kDegrees = 180 / std::numbers::pi;

QLabel* readoutLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(uiFont(11.5));
    label->setMinimumWidth(64);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, inkTertiary());
    label->setPalette(palette);
    return label;
}

DragNumberField::Config readoutField(std::optional<double> value, double lower, double upper, QString suffix,
                                     QString accessibilityLabel) {
    DragNumberField::Config c;
    c.value = value;
    c.lower = lower;
    c.upper = upper;
    c.format = QStringLiteral("%.0f");
    c.valueSuffix = std::move(suffix);
    c.dragSensitivity = 0.5;
    c.valueDecimals = 1;
    c.fieldWidth = 34;
    c.accessibilityLabel = std::move(accessibilityLabel);
    return c;
}

}  // namespace

GradingWheel::GradingWheel(const GradeWheelMath::Zone& zone, double x, double y, double brightness,
                           Callbacks callbacks, QWidget* parent)
    : QWidget(parent), zone_(zone), x_(x), y_(y), brightness_(brightness), callbacks_(std::move(callbacks)) {
    const QString title = QString::fromUtf8(zone.title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);
    pad_ = new GradeWheelPad(x / 100, y / 100, title + " color",
                             [this](double px, double py) { callbacks_.onPadChanged(100 * px, 100 * py); },
                             [this](double px, double py) { callbacks_.onPadCommit(100 * px, 100 * py); }, 96, this);
    row->addWidget(pad_);
    slider_ = new WheelBrightnessSlider(brightness, zone.brightnessLower, zone.brightnessUpper, title + " brightness",
                                        [this](double v) { callbacks_.onBrightnessChanged(v); },
                                        [this](double v) { callbacks_.onBrightnessCommit(v); }, this);
    row->addWidget(slider_);

    auto* column = new QWidget(this);
    auto* readouts = new QVBoxLayout(column);
    readouts->setContentsMargins(0, 0, 0, 0);
    readouts->setSpacing(4);
    auto* header = new QWidget(column);
    auto* headerRow = fixedRow(header, 4, 24);
    auto* heading = new QLabel(title.toUpper(), header);
    QFont font = uiFont(9.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.84);
    heading->setFont(font);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, inkTertiary());
    heading->setPalette(palette);
    headerRow->addWidget(heading);
    headerRow->addStretch(1);
    reset_ = new ResetButton(QStringLiteral("Reset ") + title.toLower(), [this] { resetWheel(); }, header);
    headerRow->addWidget(reset_);
    headerRow->addSpacing(22);
    readouts->addWidget(header);

    auto addRow = [&](const QString& name, DragNumberField::Config config) {
        auto* line = new QWidget(column);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        layout->addWidget(readoutLabel(name, line), 1);
        auto* field = new DragNumberField(std::move(config), line);
        layout->addWidget(field);
        readouts->addWidget(line);
        return field;
    };
    auto hue = readoutField(shownHue(), 0, 360, QStringLiteral("°"), title + " hue");
    hue.displayTextOverride = [this](std::optional<double>) -> std::optional<QString> {
        if (centred()) return QStringLiteral("–");
        return std::nullopt;
    };
    hue.onChanged = [this](double v) { applyHueEdit(v, false); };
    hue.onCommit = [this](double v) { applyHueEdit(v, true); };
    hue_ = addRow(QStringLiteral("Hue"), std::move(hue));
    auto strength = readoutField(shownStrength(), 0, 100, QStringLiteral("%"), title + " strength");
    strength.onChanged = [this](double v) { applyStrengthEdit(v, false); };
    strength.onCommit = [this](double v) { applyStrengthEdit(v, true); };
    strength_ = addRow(QStringLiteral("Strength"), std::move(strength));
    auto bright = readoutField(brightness, zone.brightnessLower, zone.brightnessUpper, QStringLiteral("%"),
                               title + " brightness");
    bright.onChanged = [this](double v) { callbacks_.onBrightnessChanged(v); };
    bright.onCommit = [this](double v) { callbacks_.onBrightnessCommit(v); };
    brightnessField_ = addRow(QStringLiteral("Brightness"), std::move(bright));
    row->addWidget(column, 1);
    syncReadouts();
}

double GradingWheel::shownHue() const {
    if (centred()) return 0;
    double h = std::atan2(y_, x_) * kDegrees;
    return h < 0 ? h + 360 : h;
}

double GradingWheel::shownStrength() const {
    const double s = std::min(std::hypot(x_, y_), 100.0);
    return s > kTiny ? s : 0;
}

bool GradingWheel::centred() const { return std::hypot(x_, y_) <= kTiny; }

void GradingWheel::setValues(double x, double y, double brightness) {
    const bool wasAtOrigin = x_ == 0 && y_ == 0;
    x_ = x;
    y_ = y;
    brightness_ = brightness;
    const bool atOrigin = x == 0 && y == 0;
    // Leaving the exact centre by any other route than a strength edit drops the held hue.
    if (wasAtOrigin != atOrigin && !atOrigin && !strengthHue_.editing) strengthHue_.held.reset();
    pad_->setPosition(x / 100, y / 100);
    slider_->setValue(brightness);
    syncReadouts();
}

void GradingWheel::syncReadouts() {
    hue_->setValue(shownHue());
    if (!hue_->hasFocus()) hue_->setText(hue_->displayText());
    strength_->setValue(shownStrength());
    brightnessField_->setValue(brightness_);
    reset_->setVisible(x_ != 0 || y_ != 0 || brightness_ != 0);
}

void GradingWheel::report(double x, double y, bool commit) {
    (commit ? callbacks_.onPadCommit : callbacks_.onPadChanged)(x, y);
}

void GradingWheel::applyHueEdit(double hue, bool commit) {
    const double r = std::hypot(x_, y_);
    const double s = r >= 100 ? 100 : (r > kTiny ? r : 10);
    report(s * std::cos(hue / kDegrees), s * std::sin(hue / kDegrees), commit);
}

void GradingWheel::applyStrengthEdit(double strength, bool commit) {
    const double current = shownHue();
    const double h = strengthHue_.held && (strengthHue_.editing || centred()) ? *strengthHue_.held : current;
    strengthHue_.held = commit && strength > 0 ? std::nullopt : std::optional<double>(h);
    strengthHue_.editing = !commit;
    report(strength * std::cos(h / kDegrees), strength * std::sin(h / kDegrees), commit);
}

void GradingWheel::resetWheel() {
    strengthHue_ = {};
    callbacks_.onReset();
}

}  // namespace klavora::editor::gradeui
