#pragma once
// The managed state every command may reach: one list for Klavora and klavora-invoke. `manage` is
// called once per object (a builder's or a state map's manage).

#include "src/desktop/activity_menu/activity_menu_state.h"
#include "src/agents/agent_turns/turn_services.h"
#include "src/desktop/dictation/dictation_lease.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/workspaces/file_search/search_index.h"
#include "src/workspaces/fs_watch/fs_watcher.h"
#include "src/desktop/power/keep_awake.h"
#include "src/workspaces/pty/pty_manager.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/workspace_bridge/workspace_bridge.h"

#include <memory>

namespace klavora::app_commands {

// What agent turns use of the modules built so far; the rest stays empty (not available).
std::shared_ptr<agent_turns::TurnServices> turn_services();

template <class Manage>
void manage_application_state(Manage&& manage) {
    manage(std::make_shared<sidecar::ManagedSidecar>());
    manage(std::make_shared<editor_link::ManagedEditor>());
    manage(std::make_shared<pty::PtyManager>());
    manage(std::make_shared<fs_watch::FsWatcher>());
    manage(std::make_shared<file_search::SearchIndex>());
    manage(std::make_shared<power::KeepAwake>());
    manage(std::make_shared<dictation::DictationLease>());
    manage(std::make_shared<activity_menu::ActivityMenuState>());
    manage(workspace_bridge::default_services());
    manage(turn_services());
}

}  // namespace klavora::app_commands
