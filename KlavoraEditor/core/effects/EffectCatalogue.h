#pragma once
// The built-in effect kinds: identifier, name and category, numeric knobs with ranges and defaults,
// the text settings they keep, where they act and whether they work in linear light. Around the
// list: the inputs an effect resolves to at a frame, the defaults test, a default instance and the
// canonical order effects stand in on a clip. The image operations bind to these rules in the
// renderer. Built once; read from any thread.

#include "KlavoraEditor/core/model/Effect.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

enum class EffectStage { source, placed };

struct EffectKnob {
    std::string key;
    std::string label;
    double lower = 0;
    double upper = 1;
    double defaultValue = 0;
    std::string unit;
    int decimals = 0;
};

struct EffectRule {
    std::string id;
    std::string displayName;
    std::string category;
    std::vector<EffectKnob> params;
    std::vector<std::string> persistedStringKeys;
    bool linearizes = false;
    std::optional<std::string> resourceKey;
    EffectStage stage = EffectStage::source;

    const EffectKnob* knob(const std::string& key) const;
    static const std::vector<EffectRule>& all();
    static const std::map<std::string, const EffectRule*>& byId();
    static const EffectRule* find(const std::string& id);
};

// What an effect's operation receives for one frame: every knob clamped to its range, every text.
struct EffectInputs {
    std::map<std::string, double> values;
    std::map<std::string, std::string> strings;
    std::int64_t frame = 0;

    double number(const std::string& key) const;  // 0 when absent
    const std::string* text(const std::string& key) const;
};

EffectInputs effectInputs(const EffectRule& rule, const Effect& effect, std::int64_t frame);
// False when a kept text is set, a knob has keyframes, or a knob's value differs from its default.
bool isAtDefaults(const EffectRule& rule, const Effect& effect);
// A new effect (fresh id, on, schema 2) with every knob at its default.
Effect makeDefaultEffect(const EffectRule& rule);
const std::vector<std::string>& canonicalEffectOrder();
// Where a new effect of `type` goes: after the kinds before it or the same, before later kinds and
// before kinds the order does not list; an unlisted kind at the end.
std::size_t effectInsertionIndex(const std::vector<Effect>& effects, const std::string& type);

} // namespace klavora::editor
