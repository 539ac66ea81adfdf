#include "platform/process/process.h"
#include "src/agents/agent_requests/agent_requests.h"
#include "src/agents/grok_provider/sign_in.h"
#include "src/agents/providers/register.h"
#include "src/agents/agent_turns/settings_commands.h"
#include "src/agents/agent_turns/turn_commands.h"
#include "src/storage/db/db.h"
#include "src/host/dispatch/event_names.h"
#include "src/host/dispatch/host.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/workspace_bridge/workspace_bridge.h"
#include "src/storage/db/messages.h"
#include "src/workspaces/workspace_changes/diff_text.h"
#include "src/workspaces/worktree/git.h"
#include "src/agents/agent_reads/agent_reads.h"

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
        db_of(app).messages().mark_system_instruction_pending(chat_id);
    };
    services.mark_system_instruction_consumed = [&app](const std::string& chat_id) {
        db_of(app).messages().mark_system_instruction_consumed(chat_id);
    };
    return services;
}

std::shared_ptr<sidecar::SidecarEventSink> sidecar_event_sink(dispatch::EventSink& events) {
    return std::make_shared<DispatchSink>(events);
}

void wire_sidecar(dispatch::Host& app, const std::function<void(sidecar::SidecarServices&)>& more) {
    auto sidecar = app.state().get<sidecar::ManagedSidecar>();
    auto services = sidecar_services(app);
    if (more) more(services);
    providers::install_sidecar_hooks(services, app, platform::process::resource_dir());
    if (auto grok = app.state().try_get<grok_provider::GrokAuth>()) grok_provider::install_sidecar_hooks(services, grok);
    sidecar->configure({}, std::move(services));
    sidecar->set_event_sink(sidecar_event_sink(app.events()));
}

std::shared_ptr<BridgeServices> default_services() {
    auto services = std::make_shared<BridgeServices>();
    services->git_unavailable_for_path = [](const std::string& cwd) { return worktree::git_unavailable_for_path(cwd); };
    services->workspace_diff_text = [](const std::string& cwd, bool stat, const OptText& file, const OptText& workspace_id,
                                       std::chrono::seconds bound) {
        return workspace_changes::workspace_diff_text_bounded(cwd, stat, file, workspace_id, bound);
    };
    services->agent_reads = [](const std::string& op, const Json& args) {
        agent_reads::Context context;
        context.diff.git_unavailable = [](const std::string& cwd) { return worktree::git_unavailable_for_path(cwd); };
        context.diff.producer = [](const std::string& cwd, const std::string& workspace_id) {
            return workspace_changes::workspace_diff_text_bounded(
                cwd, true, std::nullopt, workspace_id.empty() ? std::nullopt : OptText(workspace_id),
                workspace_changes::kSummaryPrLimit);
        };
        return agent_reads::dispatch(context, op, args);
    };
    return services;
}

void add_agent_commands(dispatch::CommandTable& table) {
    agent_turns::add_turn_commands(table);
    agent_turns::add_settings_commands(table);
    agent_requests::add_agent_request_commands(table);
}

}  // namespace klavora::workspace_bridge
