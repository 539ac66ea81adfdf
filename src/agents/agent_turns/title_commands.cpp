#include "src/agents/agent_turns/title_commands.h"

#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/line_values.h"
#include "src/base/error/error.h"
#include "src/agents/sidecar/managed_sidecar.h"

namespace klavora::agent_turns {

Json generate_title_line(const GenerateTitleArgs& a) {
    Json line = Json::object();
    line["type"] = "generate_title";
    line["requestId"] = line_values::opt(a.request_id);
    line["id"] = a.chat_id;
    line["workspaceId"] = a.workspace_id;
    line["prompt"] = a.user_message;
    line["provider"] = line_values::opt(a.provider);
    line["privacyFallback"] = line_values::opt(a.privacy_fallback);
    line["hostedTitle"] = a.hosted_title ? *a.hosted_title : Json();
    return line;
}

bool generate_title(sidecar::ManagedSidecar& sidecar, const db::Db& db, const GenerateTitleArgs& a) {
    if (a.request_id) {
        bool owned = false;
        try {
            auto conn = db.read();
            owned = chat_title_generation::owns(*conn, a.chat_id, *a.request_id);
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError::other(std::string("title ownership: ") + e.what());
        }
        if (!owned) return false;
    }
    sidecar::spawn(sidecar);
    send_line(sidecar, generate_title_line(a));
    return true;
}

}  // namespace klavora::agent_turns
