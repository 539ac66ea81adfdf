#pragma once
// Connects modules that meet only in the application: the services modules are handed, and live
// setup runs stop before the application exits.

#include "src/agents/subagent_transcript/location.h"
#include "src/host/dispatch/managed_state.h"
#include "src/ui_commands/branch_commands/branch_commands.h"
#include "src/workspaces/worktree/branches.h"

namespace klavora::app_commands {

// Call once at start-up, before the first command runs.
void install_services();
// Where sub-agent transcripts are looked for: the login shell's environment, the projects and
// workspaces in chat.db, and each project's configured agent environment.
subagent_transcript::Sources subagent_transcript_sources();
// The account the GitHub command-line tool is signed in with: what a "github_username" branch
// prefix is made from.
worktree::AccountLookup github_account();
// The environment a project's configuration sets for a working folder.
branch_commands::EnvResolver workspace_env_resolver();

// Call once at exit, while the event sinks still exist.
void shutdown_services();
// Call once at exit, before the sidecar stops: a pending Grok sign-in is cancelled and announced.
void cancel_login_on_shutdown(dispatch::ManagedState& state);

}  // namespace klavora::app_commands
