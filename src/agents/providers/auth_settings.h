#pragma once
// The "provider_auth_settings" line: how each provider signs in, the API keys to hand to the agent
// programs, the executables to start and the managed LLM credential, sent to the sidecar with a
// revision that grows with every push.

#include "src/agents/agent_binaries/status.h"
#include "src/agents/providers/credentials.h"
#include "src/agents/sidecar/managed_sidecar.h"

#include <string>
#include <vector>

namespace klavora::providers {

// Starts the sidecar when it is not running, then sends the line. Returns the credentials that could
// not be read ("Claude API key: {}", ...); the line is sent all the same. Throws AppError.
std::vector<std::string> apply_auth_settings_inner(const Credentials& c, const agent_binaries::Sources& sources,
                                                   sidecar::ManagedSidecar& sidecar);

}  // namespace klavora::providers
