#include "KlavoraEditor/core/effects/GradeEdits.h"

#include "KlavoraEditor/core/effects/HueQualifier.h"
#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::GradeEdits {

namespace {

std::vector<Effect>::iterator firstOf(std::vector<Effect>& effects, const std::string& type) {
    return std::find_if(effects.begin(), effects.end(), [&](const Effect& e) { return e.type == type; });
}

EffectSetting number(double v) {
    EffectSetting s;
    s.value = v;
    return s;
}

EffectSetting text(const std::string& v) {
    EffectSetting s;
    s.string = v;
    return s;
}

void insert(std::vector<Effect>& effects, Effect effect) {
    const std::size_t at = effectInsertionIndex(effects, effect.type);
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(effect));
}

} // namespace

void setGradeParameter(std::vector<Effect>& effects, const GradeControl& control, double value) {
    const EffectRule* rule = EffectRule::find(control.effectId);
    if (rule == nullptr) return;
    if (auto it = firstOf(effects, control.effectId); it != effects.end()) {
        it->params[control.paramKey] = number(value);
        if (isAtDefaults(*rule, *it)) effects.erase(it);
        return;
    }
    const EffectKnob* knob = rule->knob(control.paramKey);
    if (knob != nullptr && value == knob->defaultValue) return;
    Effect effect = makeDefaultEffect(*rule);
    effect.params[control.paramKey] = number(value);
    insert(effects, std::move(effect));
}

void setWheelPad(std::vector<Effect>& effects, const GradeWheelMath::Zone& zone, double x, double y) {
    setGradeParameter(effects, {"grade.wheels", zone.padX, std::nullopt, std::nullopt}, std::round(x * 10) / 10);
    setGradeParameter(effects, {"grade.wheels", zone.padY, std::nullopt, std::nullopt}, std::round(y * 10) / 10);
}

void resetWheelZone(std::vector<Effect>& effects, const GradeWheelMath::Zone& zone) {
    for (const char* key : {zone.padX, zone.padY, zone.brightness})
        setGradeParameter(effects, {"grade.wheels", key, std::nullopt, std::nullopt}, 0);
}

void setToneCurveChannel(std::vector<Effect>& effects, int channel, const std::vector<CurvePoint>& points) {
    ToneCurve curve = toneCurveOfEffects(effects);
    std::vector<CurvePoint>* target[] = {&curve.master, &curve.red, &curve.green, &curve.blue};
    if (channel < 0 || channel > 3) return;
    *target[channel] = points;
    auto existing = firstOf(effects, "grade.toneCurves");
    const auto encoded = isIdentityToneCurve(curve) ? std::nullopt : encodeToneCurve(curve);
    if (!encoded) {
        if (existing != effects.end()) effects.erase(existing);
        return;
    }
    if (existing != effects.end()) {
        existing->params["shape"] = text(*encoded);
        return;
    }
    insert(effects, Effect{makeUuidString(), "grade.toneCurves", true, {{"shape", text(*encoded)}}, 2});
}

void setHueCurveChannel(std::vector<Effect>& effects, int channel, const std::vector<CurvePoint>& points) {
    if (channel < 0 || channel > 2) return;
    HueQualifier qualifier = HueQualifier::read(effects);
    qualifier.curve(static_cast<HueQualifier::Channel>(channel)) = points;
    qualifier.write(effects);
}

void setLutPath(std::vector<Effect>& effects, const std::string& path) {
    if (auto it = firstOf(effects, "grade.lut"); it != effects.end()) {
        it->params["path"] = text(path);
        return;
    }
    const EffectRule* rule = EffectRule::find("grade.lut");
    Effect effect = rule != nullptr ? makeDefaultEffect(*rule) : Effect{makeUuidString(), "grade.lut", true, {}, 2};
    effect.params["path"] = text(path);
    insert(effects, std::move(effect));
}

void removeEffectsOfTypes(std::vector<Effect>& effects, const std::set<std::string>& types) {
    effects.erase(std::remove_if(effects.begin(), effects.end(), [&](const Effect& e) { return types.count(e.type) > 0; }),
                  effects.end());
}

void setEffectsEnabled(std::vector<Effect>& effects, const std::set<std::string>& types, bool enabled) {
    for (Effect& e : effects)
        if (types.count(e.type) > 0) e.enabled = enabled;
}

void applyToClipEffects(Clip& clip, const Mutation& mutation) {
    std::vector<Effect> effects = clip.effects.value_or(std::vector<Effect>{});
    mutation(effects);
    if (effects.empty()) {
        clip.effects.reset();
    } else {
        clip.effects = std::move(effects);
    }
}

void previewGradeEdit(EditingSession& session, const std::vector<std::string>& clipIds, const Mutation& mutation) {
    ClipProperty::previewEdit(session, clipIds, false, [&](Clip& clip) { applyToClipEffects(clip, mutation); });
}

void commitGradeEdit(EditingSession& session, const std::vector<std::string>& clipIds, const std::string& actionName,
                     const Mutation& mutation) {
    const auto undo = session.undoManager.lock();
    if (undo) undo->beginUndoGrouping();
    ClipProperty::applyEdit(session, clipIds, [&](Clip& clip) { applyToClipEffects(clip, mutation); });
    if (undo) {
        undo->endUndoGrouping();
        undo->setActionName(actionName);
    }
}

} // namespace klavora::editor::GradeEdits
