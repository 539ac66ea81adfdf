#pragma once
// Connects modules that meet only in the application: the worktree code reads the project
// configuration through hooks, and live setup runs stop before the application exits.

#include "src/host/dispatch/managed_state.h"

namespace klavora::app_commands {

// Call once at start-up, before the first command runs.
void install_services();
// Call once at exit, while the event sinks still exist.
void shutdown_services();
// Call once at exit, before the sidecar stops: a pending Grok sign-in is cancelled and announced.
void cancel_login_on_shutdown(dispatch::ManagedState& state);

}  // namespace klavora::app_commands
