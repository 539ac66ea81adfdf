#include "src/host/app_commands/computer_use_state.h"

#include "src/agents/workspace_bridge/workspace_bridge.h"
#include "src/desktop/computer_use/register.h"
#include "src/desktop/computer_use_requests/computer_use_requests.h"
#include "src/desktop/recorder_panel/recorder_panel.h"
#include "src/ui_commands/code_editors/desktop.h"

namespace klavora::app_commands {
namespace {

recording_relay::RelayServices relay_services(std::shared_ptr<sidecar::ManagedSidecar> sidecar, const computer_use::Stores& stores,
                                              std::shared_ptr<recording_takes::Takes> takes) {
    recording_relay::RelayServices relay;
    relay.send = [sidecar](std::string line) { sidecar->send(std::move(line)); };
    relay.preferences_and_privacy = [stores] {
        return std::pair(computer_use::preferences(stores), computer_use::enterprise_privacy_on(stores.db));
    };
    relay.recent_changed = [takes](dispatch::Host& app, const std::optional<std::string>& active) {
        takes->recent().generation().fetch_add(1);
        app.runtime().blocking([takes, active] { takes->recent().store_recent(recording_takes::RecentTakes::read_recent(active)); });
    };
    relay.offer_preview = [](dispatch::Host& app, const std::string& id) {
        auto relay = app.state().try_get<recording_relay::RecordingRelay>();
        if (!relay) return;
        recording_takes::take_work_of(app, [relay] { return relay->status(); }, [relay] { return relay->folders(); })
            .status_published(id);
    };
    relay.reveal_panel = [](dispatch::Host& app) {
        if (auto windows = app.state().try_get<recording_windows::RecordingWindows>())
            windows->reveal_panel(recording_windows::window_control(app));
    };
    return relay;
}

}  // namespace

ComputerUseState computer_use_state(std::shared_ptr<sidecar::ManagedSidecar> sidecar,
                                    std::shared_ptr<editor::ManagedEditor> editor,
                                    std::shared_ptr<keychain::Keychain> keychain) {
    ComputerUseState s;
    s.browsers = std::make_shared<computer_browser::BrowserConnections>(std::move(keychain));
    const computer_use::Stores stores(db::Db(), s.browsers);
    s.diagnostics = std::make_shared<capability_diagnostics::Diagnostics>();
    s.takes = std::make_shared<recording_takes::Takes>();
    s.take_services = std::make_shared<recording_takes::TakeServices>(recording_takes::TakeServices{
        recording_takes::EditorTools::standard(), recording_takes::managed_take_editor(std::move(editor)),
        [](const recording_takes::stdfs::path& file) { code_editors::desktop::reveal(file.string()); },
        [](const recording_takes::stdfs::path& folder) { code_editors::desktop::open_default(folder.string()); }});
    s.relay = std::make_shared<recording_relay::RecordingRelay>(relay_services(sidecar, stores, s.takes));
    // The Record panel's meter and camera preview stop when its window goes.
    s.windows = std::make_shared<recording_windows::RecordingWindows>(stores.db, [relay = std::weak_ptr(s.relay)] {
        if (auto r = relay.lock()) recorder_panel::stop_media([&](const std::string& op, const recorder_panel::Json& args) { return r->relay(op, args); });
    });
    computer_use::Parts parts;
    parts.stores = stores;
    parts.relay = s.relay;
    parts.windows = s.windows;
    parts.diagnostics = s.diagnostics;
    parts.render_icon = [](const std::string& app_id) { return code_editors::desktop::entry_icon_data_url(app_id + ".desktop", 64); };
    parts.browser_profiles = [browsers = s.browsers] { return browsers->profiles(); };
    s.computer_use = std::make_shared<computer_use::ComputerUse>(std::move(parts));
    s.pairings = std::make_shared<computer_browser_pairing::Pairings>();
    return s;
}

void wire_computer_use(dispatch::Host& app, sidecar::SidecarServices& services) {
    computer_use::install_sidecar_hooks(services, app);
    computer_browser_pairing::install_sidecar_hooks(services, app);
    auto bridge = app.state().try_get<workspace_bridge::BridgeServices>();
    auto computer_use = app.state().try_get<computer_use::ComputerUse>();
    if (!bridge || !computer_use) return;
    computer_use::install_bridge_services(*bridge, app);
    bridge->computer_use_agent_request = [db = computer_use->stores().db](const workspace_bridge::Json& args) {
        return computer_use_request::agent_request(db, args);
    };
    bridge->creative_result = [&app, diagnostics = app.state().try_get<capability_diagnostics::Diagnostics>()](
                                  const std::string& op, const workspace_bridge::Json& args, const std::optional<workspace_bridge::Json>& result,
                                  const workspace_bridge::OptText& error, std::chrono::milliseconds elapsed) {
        if (diagnostics) diagnostics->creative_result(app.events(), op, args, result, error, elapsed);
    };
}

}  // namespace klavora::app_commands
