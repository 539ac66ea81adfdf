#pragma once
// The Computer Use commands and the places the rest of the application reaches Computer Use:
// the sidecar's output lines and bridge answers, and the agents' status question.

#include "src/host/dispatch/command.h"

namespace klavora::sidecar {
struct SidecarServices;
}
namespace klavora::workspace_bridge {
struct BridgeServices;
}

namespace klavora::computer_use {

// `computer_use_control`, `computer_use_pending_navigation`, `computer_use_ack_navigation`.
void add_commands(dispatch::CommandTable& table);

// The sidecar's Computer Use lines, its recording privacy question, the helper's and the browser
// runtime's paths, and the end of its output (which disconnects manual recording).
void install_sidecar_hooks(sidecar::SidecarServices& services, dispatch::Host& app);

// The agents' `zem_computer_use_status`.
void install_bridge_services(workspace_bridge::BridgeServices& services, dispatch::Host& app);

}  // namespace klavora::computer_use
