#include "src/agent_requests/agent_requests.h"
#include "src/commands/settings_commands.h"
#include "src/commands/turn_commands.h"
#include "src/db/db.h"
#include "src/dispatch/event_names.h"
#include "src/dispatch/host.h"
#include "src/sidecar/managed_sidecar.h"
#include "src/workspace_bridge/workspace_bridge.h"
#include "src/zem_reads/zem_reads.h"

#include <nlohmann/json.hpp>

namespace klavora::workspace_bridge {
namespace {

// Sidecar events go to every window, names checked.
class DispatchSink final : public sidecar::SidecarEventSink {
public:
    explicit DispatchSink(dispatch::EventSink& events) : events_(events) {}
    void emit(std::string_view event, const std::string& json_payload) override {
        dispatch::emit(events_, event, dispatch::EventTarget::all(), json_payload);
    }

private:
    dispatch::EventSink& events_;
};

db::Db db_of(dispatch::Host& app) {
    auto db = app.state().try_get<db::Db>();
    return db ? *db : db::Db();
}

}  // namespace

sidecar::SidecarServices sidecar_services(dispatch::Host& app) {
    sidecar::SidecarServices services;
    services.workspace_bridge_dispatch = [&app](const std::string& op, const nlohmann::json& args) {
        return nlohmann::json(dispatch(app, op, Json(args)));
    };
    services.mark_system_instruction_pending = [&app](const std::string& chat_id) {
        db_of(app).mark_system_instruction_pending(chat_id);
    };
    services.mark_system_instruction_consumed = [&app](const std::string& chat_id) {
        db_of(app).mark_system_instruction_consumed(chat_id);
    };
    return services;
}

std::shared_ptr<sidecar::SidecarEventSink> sidecar_event_sink(dispatch::EventSink& events) {
    return std::make_shared<DispatchSink>(events);
}

void wire_sidecar(dispatch::Host& app) {
    auto sidecar = app.state().get<sidecar::ManagedSidecar>();
    sidecar->configure({}, sidecar_services(app));
    sidecar->set_event_sink(sidecar_event_sink(app.events()));
}

std::shared_ptr<BridgeServices> default_services() {
    auto services = std::make_shared<BridgeServices>();
    services->zem_reads = [](const std::string& op, const Json& args) { return zem_reads::dispatch(op, args); };
    return services;
}

void add_agent_commands(dispatch::CommandTable& table) {
    commands::add_turn_commands(table);
    commands::add_settings_commands(table);
    agent_requests::add_agent_request_commands(table);
}

}  // namespace klavora::workspace_bridge
