#pragma once
// The computer-use part of the application: browser connections, preferences, the recording relay,
// windows and takes, and the Computer Use object over them, built together and wired to the
// sidecar, the workspace bridge and the windows' shell.

#include "src/agents/sidecar/managed_sidecar.h"
#include "src/desktop/browser_pairing/browser_pairing.h"
#include "src/desktop/computer_use/computer_use.h"
#include "src/desktop/recording_takes/take_work.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/storage/keychain/keychain.h"

#include <memory>

namespace klavora::app_commands {

struct ComputerUseState {
    std::shared_ptr<computer_browser::BrowserConnections> browsers;
    std::shared_ptr<capability_diagnostics::Diagnostics> diagnostics;
    std::shared_ptr<recording_relay::RecordingRelay> relay;
    std::shared_ptr<recording_windows::RecordingWindows> windows;
    std::shared_ptr<recording_takes::Takes> takes;
    std::shared_ptr<recording_takes::TakeServices> take_services;
    std::shared_ptr<computer_use::ComputerUse> computer_use;
    std::shared_ptr<computer_browser_pairing::Pairings> pairings;

    template <class Manage>
    void manage_into(Manage&& manage) const {
        manage(browsers);
        manage(diagnostics);
        manage(relay);
        manage(windows);
        manage(takes);
        manage(take_services);
        manage(computer_use);
        manage(pairings);
    }
};

ComputerUseState computer_use_state(std::shared_ptr<sidecar::ManagedSidecar> sidecar,
                                    std::shared_ptr<editor::ManagedEditor> editor,
                                    std::shared_ptr<keychain::Keychain> keychain);

// Computer Use's sidecar hooks and bridge operations, once `app` manages the state above.
void wire_computer_use(dispatch::Host& app, sidecar::SidecarServices& services);

}  // namespace klavora::app_commands
