#include "KlavoraEditor/agent/shottools/ShotToolSupport.h"

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

namespace klavora::editor::ShotToolSupport {

nlohmann::json operationSchema(const std::string& operation, nlohmann::json parameters) {
    const nlohmann::json context = {
        {"type", "object"},
        {"properties",
         {{"epoch", {{"type", "string"}}},
          {"timelineId", {{"type", "string"}}},
          {"revision", {{"type", "integer"}, {"minimum", 0}}}}},
        {"required", {"epoch", "timelineId", "revision"}},
        {"additionalProperties", false}};
    return {{"type", "object"},
            {"properties",
             {{"operation", {{"type", "string"}, {"enum", {operation}}}},
              {"parameters", std::move(parameters)},
              {"context", context}}},
            {"required", {"operation", "parameters"}},
            {"additionalProperties", false}};
}

std::string resolvedId(const EditorSession& session, const std::string& value) {
    if (!value.empty() && value.front() == '@')
        throw ToolRefusal("No earlier action is named '" + value + "'.", ToolRefusal::Kind::notFound);
    const auto known = AgentShortIdentifiers::knownIdentifiers(session);
    return AgentShortIdentifiers::resolveIdentifier(value, known, AgentShortIdentifiers::shortIdentifierPairs(known));
}

}  // namespace klavora::editor::ShotToolSupport
