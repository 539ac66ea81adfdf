#pragma once
// The managed state every command may reach: one list for Klavora and klavora-invoke. `manage` is
// called once per object (a builder's or a state map's manage).

#include "src/desktop/activity_menu/activity_menu_state.h"
#include "src/agents/agent_turns/turn_services.h"
#include "platform/audioinput/pulse/pulse_audio_input.h"
#include "src/desktop/dictation/dictation_lease.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/workspaces/file_search/search_index.h"
#include "src/workspaces/fs_watch/fs_watcher.h"
#include "src/desktop/power/keep_awake.h"
#include "src/workspaces/pty/pty_manager.h"
#include "src/agents/grok_provider/sign_in.h"
#include "src/agents/providers/credentials.h"
#include "src/agents/runtime_staging/staging.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/storage/keychain/keychain.h"
#include "src/agents/workspace_bridge/workspace_bridge.h"
#include "src/host/app_commands/computer_use_state.h"

#include <memory>

namespace klavora::app_commands {

// What agent turns use of the modules built so far; the rest stays empty (not available).
std::shared_ptr<agent_turns::TurnServices> turn_services(const computer_use::Stores& computer_use);
// What terminal sessions use of the workspace and configuration modules.
pty::Services pty_services();
// The bridge's terminal reads, served by the terminal sessions.
void connect_terminal_output(workspace_bridge::BridgeServices& bridge, std::weak_ptr<pty::PtyManager> terminals);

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

}  // namespace klavora::app_commands
