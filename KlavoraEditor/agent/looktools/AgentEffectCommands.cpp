#include "KlavoraEditor/agent/looktools/AgentEffectCommands.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/router/AgentMutationDelta.h"
#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/effects/EffectParameterSchema.h"
#include "KlavoraEditor/core/effects/GradeEdits.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace klavora::editor {

// An effect's "params": parameter keys to numbers.
struct EffectParamsArgument {
    std::map<std::string, double> values;
};

template <>
struct StrictValue<EffectParamsArgument> {
    static std::string typeName() { return "Dictionary<String, Double>"; }
    static EffectParamsArgument decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_object()) strict_detail::mismatch(path, typeName());
        EffectParamsArgument out;
        for (auto it = value.begin(); it != value.end(); ++it) {
            StrictPath element = path;
            element.push_back({it.key(), std::nullopt});
            out.values[it.key()] = StrictValue<double>::decode(*it, element);
        }
        return out;
    }
};

namespace AgentEffectCommands {
namespace {

using Json = nlohmann::json;

bool isGradeType(const std::string& type) { return type.rfind("grade.", 0) == 0; }

struct EntryRecord {
    std::string type;
    std::optional<EffectParamsArgument> params;
    std::optional<bool> enabled;
    static constexpr const char* strictTypeName = "Entry";
    static EntryRecord decode(const StrictObject& o) {
        return {o.required<std::string>("type"), o.optional<EffectParamsArgument>("params"), o.optional<bool>("enabled")};
    }
};

struct EffectsEditRequest {
    std::vector<std::string> clipIds;
    std::optional<std::vector<EntryRecord>> effects;
    std::optional<std::vector<std::string>> remove;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"clipIds", "effects", "remove"};
        return keys;
    }
    static EffectsEditRequest decode(const StrictObject& o) {
        return {o.required<std::vector<std::string>>("clipIds"), o.optional<std::vector<EntryRecord>>("effects"),
                o.optional<std::vector<std::string>>("remove")};
    }
};

const std::set<std::string>& entryKeys() {
    static const std::set<std::string> keys = {"type", "params", "enabled"};
    return keys;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

const EffectRule& acceptedRule(const std::string& type, const char* gradeRefusal) {
    const EffectRule* rule = EffectRule::find(type);
    if (!rule) throw ToolRefusal("'" + type + "' is not an effect type. Types: " + effectTypeList() + ".");
    if (isGradeType(type)) throw ToolRefusal("'" + type + "' is part of the grade; " + gradeRefusal + ".");
    return *rule;
}

// Clamped into the knob's range, then kept to three decimals (halves away from zero).
double storedValue(double sent, const EffectKnob& knob) {
    double value = sent >= knob.lower ? sent : knob.lower;
    if (value > knob.upper) value = knob.upper;
    return std::round(value * 1000) / 1000;
}

}  // namespace

std::string effectTypeList() {
    std::vector<std::string> ids;
    for (const auto& rule : EffectRule::all())
        if (!isGradeType(rule.id)) ids.push_back(rule.id);
    std::sort(ids.begin(), ids.end());
    return joined(ids, ", ");
}

std::map<std::string, double> migrateSchemaOneParams(std::map<std::string, double> params, const std::string& type) {
    const auto& schema = EffectParameterSchema::schemaOneEffects();
    auto entry = schema.find(type);
    if (entry == schema.end()) return params;
    for (const auto& move : entry->second.numbers) {
        if (move.from == move.to) continue;
        auto old = params.find(move.from);
        if (old == params.end()) continue;
        const double value = old->second;
        params.erase(old);
        if (params.count(move.to)) continue;
        double converted = move.scale * (std::clamp(value, move.lower, move.upper) - move.pivot);
        if (std::isfinite(converted) && converted != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "%.12g", converted);
            char* end = nullptr;
            const double reduced = std::strtod(text, &end);
            if (end && *end == '\0') converted = reduced;
        }
        params[move.to] = converted;
    }
    for (const auto& key : entry->second.dropped) params.erase(key);
    return params;
}

void applyEffectsEdit(std::vector<Effect>& effects, const std::vector<std::string>& remove,
                      const std::vector<EffectEntry>& entries) {
    const auto removeType = [&effects](const std::string& type) {
        effects.erase(std::remove_if(effects.begin(), effects.end(), [&](const Effect& e) { return e.type == type; }),
                      effects.end());
    };
    for (const auto& type : remove) removeType(type);
    for (const auto& entry : entries) {
        const EffectRule* rule = EffectRule::find(entry.type);
        if (!rule) continue;
        auto existing = std::find_if(effects.begin(), effects.end(), [&](const Effect& e) { return e.type == entry.type; });
        Effect effect = existing != effects.end() ? *existing : makeDefaultEffect(*rule);
        if (entry.enabled) effect.enabled = *entry.enabled;
        if (entry.params)
            for (const auto& knob : rule->params)
                if (auto sent = entry.params->find(knob.key); sent != entry.params->end()) {
                    EffectSetting setting;
                    setting.value = storedValue(sent->second, knob);
                    effect.params[knob.key] = setting;
                }
        removeType(entry.type);
        const auto at = effectInsertionIndex(effects, entry.type);
        effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(effect));
    }
}

ToolReply effectsEdit(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router) {
    if (auto list = arguments.find("effects"); list != arguments.end() && list->is_array())
        for (std::size_t i = 0; i < list->size(); ++i)
            if ((*list)[i].is_object())
                rejectUnknownToolArguments((*list)[i], entryKeys(), "effects[" + std::to_string(i) + "]");
    const auto request = decodeStrictToolArguments<EffectsEditRequest>(arguments, "effects_edit");
    if (request.clipIds.empty()) throw ToolRefusal("effects_edit.clipIds is empty; name at least one clip.");
    const auto& sentEntries = request.effects ? *request.effects : std::vector<EntryRecord>{};
    const auto& remove = request.remove ? *request.remove : std::vector<std::string>{};
    if (sentEntries.empty() && remove.empty())
        throw ToolRefusal("effects_edit has nothing to do. Send effects to add or update, or remove with the types to "
                          "take off.");

    std::vector<EffectEntry> entries;
    for (const auto& sent : sentEntries) {
        const EffectRule& rule = acceptedRule(sent.type, "set it with color_grade");
        EffectEntry entry{sent.type, std::nullopt, sent.enabled};
        if (sent.params) {
            entry.params = migrateSchemaOneParams(sent.params->values, sent.type);
            std::vector<std::string> unknown, known;
            for (const auto& [key, value] : *entry.params)
                if (!rule.knob(key)) unknown.push_back(key);
            for (const auto& knob : rule.params) known.push_back(knob.key);
            std::sort(known.begin(), known.end());
            if (!unknown.empty())
                throw ToolRefusal(sent.type + " has no param '" + joined(unknown, "', '") + "'. Its params: " +
                                  joined(known, ", ") + ".");
        }
        entries.push_back(std::move(entry));
    }
    for (const auto& type : remove) acceptedRule(type, "take it off with color_grade reset");
    for (const auto& id : request.clipIds) {
        const Clip* clip = session.findClip(id);
        if (!session.clipLocation(id) || !clip)
            throw ToolRefusal("No clip " + id + " on the active timeline. timeline_read lists its clips.",
                              RefusalKind::notFound);
        if (clip->mediaType != MediaKind::video && clip->mediaType != MediaKind::image)
            throw ToolRefusal("effects_edit works on video and image clips, and " + id + " is " +
                              std::string(mediaKindString(clip->mediaType)) + ".");
    }

    const auto before = AgentMutationDelta::footprints(session);
    const auto count = static_cast<std::int64_t>(request.clipIds.size());
    const std::string action = count == 1 ? "Edit Effects" : "Edit Effects on " + countedNoun(count, "Clip");
    router.performAgentEdit(session, action, [&] {
        GradeEdits::commitGradeEdit(session, request.clipIds, action,
                                    [&](std::vector<Effect>& effects) { applyEffectsEdit(effects, remove, entries); });
    });
    const std::set<std::string> touched(request.clipIds.begin(), request.clipIds.end());
    return AgentMutationDelta::describe(router, session, before, touched, Json::object(), {});
}

}  // namespace AgentEffectCommands
}  // namespace klavora::editor
