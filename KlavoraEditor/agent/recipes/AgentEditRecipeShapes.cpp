#include "KlavoraEditor/agent/recipes/AgentEditRecipeShapes.h"

#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/v2/AgentActionKinds.h"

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
    return parameters;
}

}  // namespace klavora::editor
