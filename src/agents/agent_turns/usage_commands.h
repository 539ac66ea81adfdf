#pragma once
// Questions only the agent providers can answer (usage limits, the models of an ACP agent): one
// request line each; the answer arrives later as a sidecar event.

#include "src/agents/agent_turns/agent_turn.h"
#include "src/agents/agent_turns/agent_turns_args.h"

namespace klavora::agent_turns {

Json usage_limits_line(const UsageLimitsArgs& args, const std::string& request_id);
Json list_acp_models_line(const ListAcpModelsArgs& args,
                          const std::optional<std::map<std::string, std::string>>& environment);

// Without cold probes a sidecar that does not run is left alone and nothing is sent.
void usage_limits(sidecar::ManagedSidecar& sidecar, const UsageLimitsArgs& args);
void list_acp_models(sidecar::ManagedSidecar& sidecar, const TurnServices& services, const ListAcpModelsArgs& args);

}  // namespace klavora::agent_turns
