#pragma once
// The editor vocabularies the tool descriptors advertise that have no model of their own in this
// build yet: canvas layouts and their slots, speed-ramp presets, text motion presets, caption
// looks, the non-colour effect rules, word-cut pacings and the canvas shapes. The models that
// come later take these lists over; the descriptors read them only through these functions.

#include <string>
#include <vector>

namespace klavora::editor {

struct CanvasLayoutSlot {
    std::string id;
    double width = 1;  // share of the canvas width
    int z = 0;         // stacking level
};
struct CanvasLayoutDefinition {
    std::string name;  // the layout's canonical (snake_case) name
    std::vector<CanvasLayoutSlot> slotSpecs;
};
// The ten layouts in declaration order.
const std::vector<CanvasLayoutDefinition>& canvasLayouts();
// The canonical name of a layout named by its canonical name or its case name; empty for none.
std::string canvasLayoutCanonicalName(const std::string& text);

struct NamedChoice {
    std::string id;
    std::string name;
};
// Every speed-ramp preset, "custom" first.
const std::vector<NamedChoice>& speedCurvePresets();
// The thirteen text motion presets with their labels, in case order.
const std::vector<NamedChoice>& textMotionPresets();
// The presets that animate a text as a whole ("none" included), in order.
const std::vector<std::string>& wholeTextMotionPresets();
// The caption looks: the web presets, then the trending short-form looks.
const std::vector<NamedChoice>& captionLooks();

struct EffectParameter {
    std::string key;
    double lower = 0;
    double upper = 0;
    double defaultValue = 0;
    std::string unit;
};
struct EffectRuleDefinition {
    std::string id;
    std::string displayName;
    std::vector<EffectParameter> params;
};
// Every effect rule, in catalogue order.
const std::vector<EffectRuleDefinition>& effectRules();
const EffectRuleDefinition* effectRule(const std::string& type);
// The fixed render order of effect types is the effect catalogue's `canonicalEffectOrder`.

struct WordCutPacingChoice {
    std::string id;
    double keptMilliseconds = 0;
    std::string gloss;
};
const std::vector<WordCutPacingChoice>& wordCutPacings();

struct TransitionParameterRange {
    std::string key;
    double lower = 0;
    double upper = 0;
};
// The numbers a transition kind takes (by its raw value), in display order; none for an unknown kind.
const std::vector<TransitionParameterRange>& transitionParameters(const std::string& kind);

// "16:9", "9:16", "1:1", "4:5", "4:3", "2.39:1": the canvas shapes agents may choose.
const std::vector<std::string>& offeredCanvasShapes();

}  // namespace klavora::editor
