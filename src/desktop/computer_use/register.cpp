#include "src/desktop/computer_use/register.h"

#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/workspace_bridge/workspace_bridge.h"
#include "src/desktop/computer_use/computer_use.h"

namespace klavora::computer_use {
namespace {

std::shared_ptr<ComputerUse> of(dispatch::Host& app) { return app.state().try_get<ComputerUse>(); }

}  // namespace

void add_commands(dispatch::CommandTable& table) {
    table.add_task_pool("computer_use_control", "Computer Use settings: ", [](dispatch::Call& call) -> dispatch::PoolJob {
        ControlRequest request{call.arg<std::string>("chatId"), call.arg<std::string>("requestId"),
                               call.arg<std::string>("operation"), call.arg<Json>("args")};
        auto state = call.state<ComputerUse>("Computer Use");
        return [&app = call.app(), window = call.window(), state, request]() -> Json {
            state->control(app, window, request);
            return nullptr;
        };
    });
    table.add_inline("computer_use_pending_navigation", [](dispatch::Call& call) -> Json {
        return call.state<ComputerUse>("Computer Use")->pending_navigation();
    });
    table.add_inline("computer_use_ack_navigation", [](dispatch::Call& call) -> Json {
        call.state<ComputerUse>("Computer Use")->ack_navigation(call.arg<std::string>("id"));
        return nullptr;
    });
}

void install_sidecar_hooks(sidecar::SidecarServices& services, dispatch::Host& app) {
    services.computer_use_emit_line = [&app](std::string_view line) {
        auto state = of(app);
        return state && state->emit_line(app, line);
    };
    services.enterprise_privacy_on = [&app] {
        auto state = of(app);
        return enterprise_privacy_on(state ? state->stores().db : db::Db());
    };
    services.computer_use_helper_path = [] { return helper_path(); };
    services.browser_runtime_path = [] { return browser_runtime_path(); };
    services.computer_use_disconnected = [&app] {
        if (auto relay = app.state().try_get<recording_relay::RecordingRelay>()) relay->disconnected(app);
    };
}

void install_bridge_services(workspace_bridge::BridgeServices& services, dispatch::Host& app) {
    services.computer_use_capability_status = [&app](const workspace_bridge::Json& args) {
        auto state = of(app);
        if (!state) throw AppError::other("Computer Use is not available in this process.");
        return state->capability_status(args);
    };
}

}  // namespace klavora::computer_use
