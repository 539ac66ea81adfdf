#include "KlavoraEditor/agent/shottools/ShotToolSupport.h"

#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"

namespace klavora::editor::ShotToolSupport {

std::string resolvedId(const EditorSession& session, const std::string& value) {
    if (!value.empty() && value.front() == '@')
        throw ToolRefusal("No earlier action is named '" + value + "'.", ToolRefusal::Kind::notFound);
    const auto known = AgentShortIdentifiers::knownIdentifiers(session);
    return AgentShortIdentifiers::resolveIdentifier(value, known, AgentShortIdentifiers::shortIdentifierPairs(known));
}

}  // namespace klavora::editor::ShotToolSupport
