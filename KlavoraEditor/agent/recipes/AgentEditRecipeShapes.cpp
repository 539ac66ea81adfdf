#include "KlavoraEditor/agent/recipes/AgentEditRecipeShapes.h"

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"
#include "KlavoraEditor/agent/v2/AgentActionKinds.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;

const std::set<std::string> kDirectKinds = {"place", "trim", "title"};

// Delegated tools whose schema takes "clipIds" and no "clipId"; read once from the catalogue.
const std::set<ToolWireName>& clipIdsOnlyTools() {
    static const std::set<ToolWireName> tools = [] {
        std::set<ToolWireName> delegated;
        for (const auto& mapped : mappedActionKinds()) delegated.insert(mapped.tool);
        std::set<ToolWireName> out;
        for (const auto& descriptor : ToolDescriptor::catalog()) {
            if (!delegated.contains(descriptor.name)) continue;
            auto properties = descriptor.inputSchema.find("properties");
            if (properties == descriptor.inputSchema.end() || !properties->is_object()) continue;
            if (properties->contains("clipIds") && !properties->contains("clipId")) out.insert(descriptor.name);
        }
        return out;
    }();
    return tools;
}

// The fields one element of effects_edit's "effects" takes; read once from the catalogue.
const std::set<std::string>& effectItemPropertyNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> out;
        for (const auto& descriptor : ToolDescriptor::catalog()) {
            if (descriptor.name != ToolWireName::effectsEdit) continue;
            const Json* node = &descriptor.inputSchema;
            for (const char* step : {"properties", "effects", "items", "properties"}) {
                auto next = node->find(step);
                if (next == node->end() || !next->is_object()) return out;
                node = &*next;
            }
            for (const auto& item : node->items()) out.insert(item.key());
        }
        return out;
    }();
    return names;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An effect entry's type by its short name, and settings beside it moved into its params.
Json shapeEffectItem(Json item) {
    if (!item.is_object()) return item;
    if (auto type = item.find("type"); type != item.end() && type->is_string()) *type = resolveEffectName(*type);
    const auto& known = effectItemPropertyNames();
    if (known.empty()) return item;
    std::vector<std::string> stray;
    for (const auto& entry : item.items())
        if (!known.contains(entry.key())) stray.push_back(entry.key());
    if (stray.empty()) return item;
    auto params = item.find("params");
    if (params != item.end() && !params->is_object()) return item;
    Json merged = params == item.end() ? Json::object() : *params;
    for (const auto& key : stray) {
        if (!merged.contains(key)) merged[key] = item[key];
        item.erase(key);
    }
    item["params"] = std::move(merged);
    return item;
}

Json shapeEffectsParameters(Json parameters) {
    if (auto effects = parameters.find("effects"); effects != parameters.end() && effects->is_array())
        for (auto& item : *effects) item = shapeEffectItem(std::move(item));
    if (auto remove = parameters.find("remove"); remove != parameters.end() && remove->is_array())
        for (auto& name : *remove)
            if (name.is_string()) name = resolveEffectName(name);
    return parameters;
}

Json shapeMoveParameters(Json parameters) {
    const bool toFrame = parameters.contains("toFrame"), atFrame = parameters.contains("atFrame");
    if (!parameters.contains("moves") && parameters.contains("clipId") && parameters["clipId"].is_string() &&
        (toFrame || atFrame || parameters.contains("toTrack")) && !(toFrame && atFrame)) {
        Json move = Json::object();
        for (const char* key : {"toFrame", "atFrame", "toTrack", "clipId"})
            if (parameters.contains(key)) {
                move[key] = parameters[key];
                parameters.erase(key);
            }
        parameters["moves"] = Json::array({move});
    }
    if (auto moves = parameters.find("moves"); moves != parameters.end() && moves->is_array())
        for (auto& move : *moves)
            if (move.is_object() && move.contains("atFrame") && !move.contains("toFrame")) {
                move["toFrame"] = move["atFrame"];
                move.erase("atFrame");
            }
    return parameters;
}

}  // namespace

std::optional<ToolWireName> delegatedRecipeTool(const std::string& kind) {
    for (const auto& mapped : mappedActionKinds())
        if (mapped.kind == kind) return mapped.tool;
    return std::nullopt;
}

Json inferRecipeActionKind(Json action) {
    if (!action.is_object() || action.contains("kind")) return action;
    std::set<std::string> candidates;
    Json body = action;
    if (action.size() == 1) {
        const auto item = action.items().begin();
        if (kDirectKinds.contains(item.key()) && item.value().is_object()) {
            body = item.value();
            candidates.insert(item.key());
        }
    }
    for (const char* alias : {"kind", "op", "action"}) {
        auto it = body.find(alias);
        if (it == body.end()) continue;
        if (!it->is_string() || !kDirectKinds.contains(it->get<std::string>())) return action;
        candidates.insert(it->get<std::string>());
        body.erase(alias);
    }
    if (body.contains("text")) candidates.insert("title");
    if (body.contains("assetId")) candidates.insert("place");
    if (body.contains("clipId") && body.contains("sourceSeconds")) candidates.insert("trim");
    if (candidates.size() != 1) return action;
    body["kind"] = *candidates.begin();
    return body;
}

Json normalizeRecipeActionParameters(Json action) {
    auto kindIt = action.find("kind");
    if (kindIt == action.end() || !kindIt->is_string()) return action;
    const std::string kind = kindIt->get<std::string>();
    if (kDirectKinds.contains(kind)) {
        auto parameters = action.find("parameters");
        if (parameters == action.end() || !parameters->is_object()) return action;
        for (const auto& item : action.items())
            if (item.key() != "kind" && item.key() != "as" && item.key() != "parameters") return action;
        const Json inner = *parameters;
        action.erase("parameters");
        for (const auto& item : inner.items())
            if (!action.contains(item.key())) action[item.key()] = item.value();
        return action;
    }
    if (!delegatedRecipeTool(kind) || action.contains("parameters")) return action;
    Json parameters = Json::object();
    for (const auto& item : action.items())
        if (item.key() != "kind" && item.key() != "as") parameters[item.key()] = item.value();
    if (parameters.empty()) return action;
    Json out = {{"kind", kind}, {"parameters", std::move(parameters)}};
    if (action.contains("as")) out["as"] = action["as"];
    return out;
}

Json shapeToolParameters(Json parameters, ToolWireName tool) {
    if (!parameters.is_object()) return parameters;
    if (clipIdsOnlyTools().contains(tool) && !parameters.contains("clipIds") && parameters.contains("clipId") &&
        parameters["clipId"].is_string()) {
        parameters["clipIds"] = Json::array({parameters["clipId"]});
        parameters.erase("clipId");
    }
    if (tool == ToolWireName::clipsMove) return shapeMoveParameters(std::move(parameters));
    if (tool == ToolWireName::effectsEdit) return shapeEffectsParameters(std::move(parameters));
    return parameters;
}

std::string resolveEffectName(const std::string& name) {
    const auto& rules = effectRules();
    if (std::any_of(rules.begin(), rules.end(), [&](const auto& rule) { return rule.id == name; })) return name;
    const std::string wanted = lowercase(name);
    std::optional<std::string> match;
    for (const auto& rule : rules) {
        std::string last;
        std::size_t start = 0;
        while (start <= rule.id.size()) {
            const auto dot = rule.id.find('.', start);
            const auto part = rule.id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            if (!part.empty()) last = part;
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (lowercase(last) != wanted) continue;
        if (match) return name;  // two effects share the short name
        match = rule.id;
    }
    return match.value_or(name);
}

}  // namespace klavora::editor
