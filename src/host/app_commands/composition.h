#pragma once
// The composition root of Klavora and klavora-invoke: what each module is handed, the state every
// command may reach, the sidecar's wiring and the order things stop in; the command table is
// application_commands() (app_commands.h). Both programs call, in this order:
//   startup::prepare, open_stores, install_services, manage_application_state, wire_sidecar once
//   the host exists, application_commands; at exit cancel_login_on_shutdown, shutdown_services.

#include "src/agents/agent_turns/turn_services.h"
#include "src/agents/grok_provider/sign_in.h"
#include "src/agents/providers/credentials.h"
#include "src/agents/runtime_staging/staging.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/subagent_transcript/location.h"
#include "src/agents/workspace_bridge/workspace_bridge.h"
#include "src/desktop/activity_menu/activity_menu_state.h"
#include "src/desktop/dictation/dictation_lease.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/desktop/power/keep_awake.h"
#include "src/host/app_commands/computer_use_state.h"
#include "src/host/dispatch/host.h"
#include "src/host/dispatch/managed_state.h"
#include "src/storage/keychain/keychain.h"
#include "src/ui_commands/branch_commands/branch_commands.h"
#include "src/workspaces/file_search/search_index.h"
#include "src/workspaces/fs_watch/fs_watcher.h"
#include "src/workspaces/pty/pty_manager.h"
#include "src/workspaces/worktree/branches.h"
#include "platform/audioinput/pulse/pulse_audio_input.h"

#include <memory>

namespace klavora::app_commands {

// After the start-up steps: the transcript index, over the agent reads' transcript sources. Without
// it the program goes on (logged); searches then find nothing.
void open_stores();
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
// What agent turns use of the modules built so far; the rest stays empty (not available).
std::shared_ptr<agent_turns::TurnServices> turn_services(const computer_use::Stores& computer_use);
// What terminal sessions use of the workspace and configuration modules.
pty::Services pty_services();
// The bridge's terminal reads, served by the terminal sessions.
void connect_terminal_output(workspace_bridge::BridgeServices& bridge, std::weak_ptr<pty::PtyManager> terminals);

// The managed state every command may reach, one list for both programs. `manage` is called once
// per object (a builder's or a state map's manage).
template <class Manage>
void manage_application_state(Manage&& manage) {
    auto terminals = std::make_shared<pty::PtyManager>(pty_services());
    auto sidecar = std::make_shared<sidecar::ManagedSidecar>();
    auto editor = std::make_shared<editor::ManagedEditor>();
    auto keychain = keychain::default_keychain();
    manage(sidecar);
    manage(editor);
    manage(terminals);
    auto file_index = std::make_shared<file_search::SearchIndex>();
    manage(std::make_shared<fs_watch::FsWatcher>(file_index));
    manage(file_index);
    manage(std::make_shared<power::KeepAwake>());
    manage(std::make_shared<dictation::DictationLease>(platform::audioinput::pulse_audio_input()));
    manage(std::make_shared<activity_menu::ActivityMenuState>());
    auto bridge = workspace_bridge::default_services();
    connect_terminal_output(*bridge, terminals);
    manage(bridge);
    auto computer_use = computer_use_state(sidecar, editor, keychain);
    computer_use.manage_into(manage);
    manage(turn_services(computer_use.computer_use->stores()));
    manage(keychain);
    manage(std::make_shared<providers::ProviderState>());
    manage(std::make_shared<grok_provider::GrokAuth>());
    manage(std::make_shared<runtime_staging::Maintenance>());
}

// The managed sidecar of `host`, configured with the bridge's and Computer Use's services; once
// `host` manages the state above.
void wire_sidecar(dispatch::Host& host);

// Call once at exit, while the event sinks still exist.
void shutdown_services();
// Call once at exit, before the sidecar stops: a pending Grok sign-in is cancelled and announced.
void cancel_login_on_shutdown(dispatch::ManagedState& state);

}  // namespace klavora::app_commands
