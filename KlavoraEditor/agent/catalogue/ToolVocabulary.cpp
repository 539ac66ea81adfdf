#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"

#include <map>

namespace klavora::editor {

const std::vector<CanvasLayoutDefinition>& canvasLayouts() {
    static const std::vector<CanvasLayoutDefinition> layouts = {
        {"fullscreen", {{"stage", 1, 0}}},
        {"split", {{"left", 0.5, 0}, {"right", 0.5, 0}}},
        {"stack", {{"top", 1, 0}, {"bottom", 1, 0}}},
        {"corner_bottom_right", {{"stage", 1, 0}, {"corner", 0.3, 1}}},
        {"corner_bottom_left", {{"stage", 1, 0}, {"corner", 0.3, 1}}},
        {"corner_top_right", {{"stage", 1, 0}, {"corner", 0.3, 1}}},
        {"corner_top_left", {{"stage", 1, 0}, {"corner", 0.3, 1}}},
        {"quad", {{"top_left", 0.5, 0}, {"top_right", 0.5, 0}, {"bottom_left", 0.5, 0}, {"bottom_right", 0.5, 0}}},
        {"side_panel", {{"stage", 0.7, 0}, {"panel", 0.3, 0}}},
        {"thirds", {{"left", 1.0 / 3, 0}, {"middle", 1.0 / 3, 0}, {"right", 1.0 / 3, 0}}},
    };
    return layouts;
}

std::string canvasLayoutCanonicalName(const std::string& text) {
    static const std::vector<std::pair<std::string, std::string>> caseNames = {
        {"cornerBottomRight", "corner_bottom_right"}, {"cornerBottomLeft", "corner_bottom_left"},
        {"cornerTopRight", "corner_top_right"},       {"cornerTopLeft", "corner_top_left"},
        {"sidePanel", "side_panel"}};
    for (const auto& layout : canvasLayouts())
        if (layout.name == text) return layout.name;
    for (const auto& [caseName, canonical] : caseNames)
        if (caseName == text) return canonical;
    return {};
}

const std::vector<NamedChoice>& speedCurvePresets() {
    static const std::vector<NamedChoice> presets = {
        {"custom", "Custom"},       {"montage", "Alternating Speed"}, {"hero", "Slow Middle"},
        {"bullet", "Brief Slowdown"}, {"jumpCut", "Fast Middle"},      {"flashIn", "Fast Start"},
        {"flashOut", "Fast Finish"}};
    return presets;
}

const std::vector<NamedChoice>& textMotionPresets() {
    static const std::vector<NamedChoice> presets = {
        {"none", "None"},           {"fadeIn", "Fade In"},        {"rise", "Rise"},
        {"scaleIn", "Scale In"},    {"typeOn", "Type On"},        {"scrollUp", "Rolling Credits"},
        {"liveWord", "Live Word"},  {"wordFade", "Word Fade"},    {"wordRise", "Word Rise"},
        {"wordPop", "Word Pop"},    {"wordCycle", "Word Cycle"},  {"wordColor", "Word Color"},
        {"wordBox", "Word Box"}};
    return presets;
}

const std::vector<std::string>& wholeTextMotionPresets() {
    static const std::vector<std::string> presets = {"none", "fadeIn", "rise", "scaleIn", "typeOn", "scrollUp"};
    return presets;
}

const std::vector<NamedChoice>& captionLooks() {
    static const std::vector<NamedChoice> looks = {
        {"klavora", "Klavora"},
        {"live_highlight", "Live Only"},
        {"youtuber", "YouTube"},
        {"minimal_clean", "Netflix"},
        {"modern_bold", "Viral"},
        {"instagrammer", "Instagram"},
        {"tiktoker", "TikTok"},
        {"basic_1", "Basic 1"},
        {"basic_2", "Basic 2"},
        {"quillix", "Quillix"},
        {"youtube_shorts", "YouTube Shorts"},
        {"neon_glow", "Neon Glow"},
        {"retro_90s", "Retro 90s"},
        {"kawaii_pop", "Kawaii Pop"},
        {"cyberpunk", "Cyberpunk"},
        {"custom", "Custom"},
        {"bold_pop", "Bold Pop"},
        {"power_words", "Power Words"},
        {"karaoke", "Karaoke"},
        {"deep_focus", "Deep Focus"},
        {"one_word", "One Word"},
        {"popline", "Popline"},
        {"pill", "Pill"},
        {"highlighter", "Highlighter"},
        {"subtitle_box", "Subtitle Box"},
        {"color_block", "Color Block"},
        {"stacked", "Stacked"},
        {"comic", "Comic"},
        {"glitch", "Glitch"},
        {"gradient", "Gradient"},
        {"flame", "Flame"},
        {"aesthetic", "Aesthetic"},
        {"typewriter", "Typewriter"},
        {"marker", "Marker"},
        {"golden", "Golden"},
        {"clean_card", "Clean Card"},
    };
    return looks;
}

// The effect catalogue's rules as the tool descriptors list them.
const std::vector<EffectRuleDefinition>& effectRules() {
    static const std::vector<EffectRuleDefinition> rules = [] {
        std::vector<EffectRuleDefinition> out;
        for (const EffectRule& rule : EffectRule::all()) {
            EffectRuleDefinition definition{rule.id, rule.displayName, {}};
            for (const EffectKnob& knob : rule.params)
                definition.params.push_back({knob.key, knob.lower, knob.upper, knob.defaultValue, knob.unit});
            out.push_back(std::move(definition));
        }
        return out;
    }();
    return rules;
}

const EffectRuleDefinition* effectRule(const std::string& type) {
    for (const auto& rule : effectRules())
        if (rule.id == type) return &rule;
    return nullptr;
}

const std::vector<WordCutPacingChoice>& wordCutPacings() {
    static const std::vector<WordCutPacingChoice> pacings = {
        {"snappy", 80, "a jump-cut feel for short-form"},
        {"natural", 200, "the default, a normal speaking beat"},
        {"relaxed", 400, "a breath between sentences"}};
    return pacings;
}

const std::vector<std::string>& offeredCanvasShapes() {
    static const std::vector<std::string> shapes = {"16:9", "9:16", "1:1", "4:5", "4:3", "2.39:1"};
    return shapes;
}

const std::vector<TransitionParameterRange>& transitionParameters(const std::string& kind) {
    static const std::map<std::string, std::vector<TransitionParameterRange>> table = {
        {"blurDissolve", {{"blur", 0, 80}}},
        {"push", {{"direction", 0, 3}}},
        {"linearWipe", {{"direction", 0, 3}, {"feather", 0, 0.25}}},
        {"whipPan", {{"direction", 0, 3}, {"intensity", 0.25, 2}}},
        {"crossZoom", {{"intensity", 0.25, 2}}},
    };
    static const std::vector<TransitionParameterRange> none;
    auto it = table.find(kind);
    return it == table.end() ? none : it->second;
}

}  // namespace klavora::editor
