#include "KlavoraEditor/ui/grade/GradeContext.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/DragNumberField.h"
#include "KlavoraEditor/ui/grade/GradePalette.h"
#include "KlavoraEditor/ui/grade/GradeSlider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace klavora::editor::gradeui {

std::vector<Clip> GradeContext::clips() const {
    std::vector<Clip> out;
    const auto& selected = session_.selectedClipIds.get();
    if (selected.empty()) return out;
    for (const Track& track : session_.activeTimeline().tracks)
        for (const Clip& clip : track.clips)
            if (selected.count(clip.id) > 0) out.push_back(clip);
    return out;
}

std::vector<std::string> GradeContext::clipIds() const {
    std::vector<std::string> ids;
    for (const Clip& clip : clips()) ids.push_back(clip.id);
    return ids;
}

void GradeContext::preview(const GradeEdits::Mutation& mutation) const {
    GradeEdits::previewGradeEdit(session_, clipIds(), mutation);
}

void GradeContext::commit(const std::string& actionName, const GradeEdits::Mutation& mutation) const {
    GradeEdits::commitGradeEdit(session_, clipIds(), actionName, mutation);
}

void GradeContext::runUpdaters() const {
    const auto updaters = updaters_;
    for (const auto& update : updaters) update();
}

QString unitSuffix(const std::string& unit) {
    const QString u = QString::fromStdString(unit);
    if (u.isEmpty() || u == "%" || u == QStringLiteral("°")) return u;
    return QStringLiteral(" ") + u;
}

QString knobFormat(const EffectKnob& knob) { return QStringLiteral("%.") + QString::number(knob.decimals) + "f"; }

QString spokenValue(const EffectKnob& knob, double value) {
    QString text = formatNumber(knobFormat(knob).toUtf8().constData(), value);
    const std::string& u = knob.unit;
    if (u == "%") text += " percent";
    else if (u == "°") text += " degrees";
    else if (u == "px") text += " pixels";
    else if (u == "pt") text += " points";
    else if (u == "K") text += " kelvin";
    else if (u == "EV") text += " stops";
    return text;
}

namespace {

std::optional<std::vector<QColor>> qtGradient(const std::optional<std::vector<GradeColor>>& gradient) {
    if (!gradient) return std::nullopt;
    std::vector<QColor> colours;
    for (const GradeColor& c : *gradient) colours.push_back(fromUnit(c.r, c.g, c.b));
    return colours;
}

double halfAwayRound(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

}  // namespace

QWidget* gradeSliderRow(GradeContext& context, const GradeControl& control,
                        const std::optional<QString>& accessibilityLabel, const std::optional<QString>& actionLabel) {
    const EffectKnob* knob = control.knob();
    if (knob == nullptr) return nullptr;
    const QString label = QString::fromStdString(control.rowLabel());
    const QString spoken = accessibilityLabel.value_or(label);
    const std::string action = "Adjust " + actionLabel.value_or(label).toStdString();
    const EffectKnob k = *knob;
    const auto common = commonControlValue(context.clips(), control);

    auto* row = new QWidget;
    auto* layout = fixedRow(row, 8);
    layout->addWidget(rowLabel(label, row));

    GradeContext* ctx = &context;
    auto clampToKnob = [k](double v) {
        return std::min(std::max(halfAwayRound(v, k.decimals + 1), k.lower), k.upper);
    };
    GradeSlider::Config slider;
    slider.value = common.value_or(k.defaultValue);
    slider.lower = k.lower;
    slider.upper = k.upper;
    slider.accessibilityLabel = spoken;
    slider.gradient = qtGradient(control.gradient);
    slider.defaultValue = k.defaultValue;
    slider.valueText = [k](double v) { return spokenValue(k, v); };
    slider.onChanged = [ctx, control, clampToKnob](double v) {
        const double p = clampToKnob(v);
        ctx->preview([&](std::vector<Effect>& e) { GradeEdits::setGradeParameter(e, control, p); });
    };
    slider.onCommit = [ctx, control, clampToKnob, action](double v) {
        const double p = clampToKnob(v);
        ctx->commit(action, [&](std::vector<Effect>& e) { GradeEdits::setGradeParameter(e, control, p); });
    };
    auto* sliderView = new GradeSlider(std::move(slider), row);
    layout->addWidget(sliderView, 1);

    DragNumberField::Config field;
    field.value = common;
    field.lower = k.lower;
    field.upper = k.upper;
    field.format = knobFormat(k);
    field.valueSuffix = unitSuffix(k.unit);
    field.dragSensitivity = (k.upper - k.lower) / 300;
    field.valueDecimals = k.decimals + 1;
    field.fieldWidth = 52;
    field.accessibilityLabel = spoken;
    field.onChanged = [ctx, control](double v) {
        ctx->preview([&](std::vector<Effect>& e) { GradeEdits::setGradeParameter(e, control, v); });
    };
    field.onCommit = [ctx, control, action](double v) {
        ctx->commit(action, [&](std::vector<Effect>& e) { GradeEdits::setGradeParameter(e, control, v); });
    };
    auto* fieldView = new DragNumberField(std::move(field), row);
    layout->addWidget(fieldView);

    QPointer<GradeSlider> sliderPtr(sliderView);
    QPointer<DragNumberField> fieldPtr(fieldView);
    context.addUpdater([ctx, control, k, sliderPtr, fieldPtr] {
        if (!sliderPtr || !fieldPtr) return;
        const auto value = commonControlValue(ctx->clips(), control);
        sliderPtr->setValue(value.value_or(k.defaultValue));
        fieldPtr->setValue(value);
    });
    return row;
}

QString sectionControlsKey(const std::vector<Clip>& clips, const std::set<std::string>& types) {
    if (!hasEffectOfTypes(types, clips)) return QStringLiteral("-");
    return allEffectsEnabled(types, clips) ? QStringLiteral("on") : QStringLiteral("off");
}

QWidget* sectionControls(GradeContext& context, const QString& title, const std::set<std::string>& types) {
    const auto clips = context.clips();
    if (!hasEffectOfTypes(types, clips)) return nullptr;
    GradeContext* ctx = &context;
    const std::string name = title.toStdString();
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(new ResetButton(QStringLiteral("Reset ") + title.toLower(), [ctx, name, types] {
        ctx->commit("Reset " + name, [&](std::vector<Effect>& e) { GradeEdits::removeEffectsOfTypes(e, types); });
    }, host));
    auto* box = new QCheckBox(host);
    const bool on = allEffectsEnabled(types, clips);
    box->setChecked(on);
    box->setAccessibleName(title + " on");
    box->setToolTip((on ? QStringLiteral("Turn off ") : QStringLiteral("Turn on ")) + title.toLower());
    box->setAccessibleDescription(box->toolTip());
    QObject::connect(box, &QCheckBox::toggled, host, [ctx, types](bool enabled) {
        ctx->commit(enabled ? "Enable Section" : "Disable Section",
                    [&](std::vector<Effect>& e) { GradeEdits::setEffectsEnabled(e, types, enabled); });
    });
    row->addWidget(box);
    return host;
}

}  // namespace klavora::editor::gradeui
