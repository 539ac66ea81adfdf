#include "src/agents/agent_turns/usage_commands.h"

#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/line_values.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/base/uuid/uuid.h"

namespace klavora::agent_turns {

Json usage_limits_line(const UsageLimitsArgs& a, const std::string& request_id) {
    Json line = Json::object();
    line["type"] = "usage_limits";
    line["id"] = request_id;
    line["allowColdProbes"] = a.allow_cold_probes;
    line["claudeIdentity"] = line_values::opt(a.claude_identity);
    return line;
}

Json list_acp_models_line(const ListAcpModelsArgs& a,
                          const std::optional<std::map<std::string, std::string>>& environment) {
    Json line = Json::object();
    line["type"] = "list_acp_models";
    line["id"] = a.request_id;
    line["cwd"] = a.cwd;
    line["additionalDirectories"] = line_values::opt(a.additional_directories);
    line["acpAgentId"] = a.acp_agent_id.value_or("opencode");
    line["environmentVariables"] = line_values::environment(environment);
    return line;
}

void usage_limits(sidecar::ManagedSidecar& sidecar, const UsageLimitsArgs& a) {
    if (a.allow_cold_probes) {
        sidecar::spawn(sidecar);
    } else if (!sidecar.is_running()) {
        return;
    }
    send_line(sidecar, usage_limits_line(a, uuid::v4()));
}

void list_acp_models(sidecar::ManagedSidecar& sidecar, const TurnServices& services, const ListAcpModelsArgs& a) {
    sidecar::spawn(sidecar);
    auto environment = resolve_turn_environment(services, a.project_root.value_or(a.cwd), a.cwd);
    send_line(sidecar, list_acp_models_line(a, environment));
}

}  // namespace klavora::agent_turns
