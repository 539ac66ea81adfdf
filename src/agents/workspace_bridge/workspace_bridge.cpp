#include "src/agents/workspace_bridge/workspace_bridge.h"

#include "platform/fs/fs.h"
#include "src/agents/agent_requests/agent_requests.h"
#include "src/agents/agent_turns/text.h"
#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/host/dispatch/event_names.h"
#include "src/host/dispatch/host.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/db/workspaces.h"
#include "src/storage/settings/settings.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

namespace klavora::workspace_bridge {
namespace {

constexpr std::string_view kLogTarget = "klavora::workspace_bridge";
constexpr std::size_t kMaxNameChars = 120;
constexpr std::size_t kMaxHandoffBytes = 16384;
constexpr std::uint64_t kDefaultTerminalLines = 1000;
constexpr auto kHandoffTimeout = std::chrono::seconds(10);
constexpr auto kDiffBaseBound = std::chrono::seconds(15);

constexpr const char* kPlanModeRun =
    "Plan mode can inspect creative tools and estimate costs, but cannot run scripts or submit media jobs. Continue "
    "in an execution mode when ready.";
constexpr const char* kPlanModeApps =
    "Plan mode can't change creative app preferences. Continue in an execution mode when ready.";

[[noreturn]] void fail(std::string text) { throw AppError::other(std::move(text)); }

const BridgeServices& services_of(dispatch::Host& app) {
    if (auto services = app.state().try_get<BridgeServices>()) return *services;
    static const BridgeServices none;
    return none;
}

db::Db db_of(dispatch::Host& app) {
    auto db = app.state().try_get<db::Db>();
    return db ? *db : db::Db();
}

// The member as a string, or none when absent or of another type.
OptText text_arg(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

OptText non_empty_arg(const Json& args, const char* key) {
    auto value = text_arg(args, key);
    return value && !value->empty() ? value : std::nullopt;
}

std::optional<bool> bool_arg(const Json& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

template <class F>
auto need(const F& hook, const std::string& op) -> const F& {
    if (!hook) fail(fmt::format("{} is not available on this system", op));
    return hook;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Paid generation in unattended runs: the JSON boolean true or the JSON string "true".
bool unattended_spend_allowed(dispatch::Host& app) {
    try {
        auto conn = db_of(app).read();
        auto stored = settings::get(*conn, "creative_unattended_spend");
        if (!stored) return false;
        auto value = nlohmann::json::parse(*stored, nullptr, false);
        return value == true || value == "true";
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("creative_unattended_spend unreadable: ") + e.what());
        return false;
    }
}

void creative_gate(dispatch::Host& app, const std::string& op, const Json& args) {
    auto chat_id = local_creative_chat(app, args);
    auto stamp = creative_stamp(args);
    bool spend_allowed = op == "sollmark" && stamp.unattended && unattended_spend_allowed(app);
    if (stamp.plan_mode) fail(op == "creative_apps" ? kPlanModeApps : kPlanModeRun);
    if (stamp.ask_mode && !stamp.approved) fail("This needs your approval in Ask mode.");
    if (stamp.unattended) {
        if (op == "creative_apps") fail("Preferences change only when you ask in a chat, not during an unattended run.");
        if (op == "sollmark" && !spend_allowed)
            fail("Paid generation in unattended runs is off. Turn it on in Settings > Media providers.");
    }
    const auto& services = services_of(app);
    if (!services.creative_admit) fail("Creative task ownership is unavailable.");
    if (auto refusal = services.creative_admit(chat_id, stamp.turn_id)) fail(*refusal);
}

Json workspace_diff(dispatch::Host& app, const Json& args) {
    auto cwd = non_empty_arg(args, "cwd");
    if (!cwd) fail("workspace_diff: missing cwd");
    const auto& services = services_of(app);
    if (!services.git_unavailable_for_path || services.git_unavailable_for_path(*cwd)) return Json{{"text", ""}};
    bool stat = bool_arg(args, "stat").value_or(false);
    auto file = non_empty_arg(args, "file");
    // The file comes from the agent: it must name something inside the workspace.
    if (file && !platform::fs::is_within(*cwd, std::filesystem::path(*cwd) / *file))
        fail("workspace_diff: file is outside the workspace");
    OptText workspace_id;
    if (auto chat = non_empty_arg(args, "chatSessionId")) {
        try {
            workspace_id = db_of(app).workspaces().chat_workspace_id(*chat);
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, std::string("workspace_diff: chat lookup failed: ") + e.what());
        }
    }
    auto text = need(services.workspace_diff_text, "workspace_diff")(*cwd, stat, file, workspace_id, kDiffBaseBound);
    return Json{{"text", text}};
}

Json terminal_output(dispatch::Host& app, const Json& args) {
    auto chat = non_empty_arg(args, "chatSessionId");
    if (!chat) fail("get_terminal_output: missing chatSessionId");
    auto workspace_id = db_of(app).workspaces().chat_workspace_id(*chat);
    if (!workspace_id) fail(fmt::format("get_terminal_output: unknown chat {}", *chat));
    auto source = non_empty_arg(args, "source");
    std::uint64_t max_lines = kDefaultTerminalLines;
    if (args.is_object() && args.contains("maxLines") && args["maxLines"].is_number_integer() &&
        (args["maxLines"].is_number_unsigned() || args["maxLines"].get<std::int64_t>() >= 0))
        max_lines = args["maxLines"].get<std::uint64_t>();
    Json record = need(services_of(app).terminal_output, "get_terminal_output")(*workspace_id, source, max_lines);
    try {
        (void)record.dump();
    } catch (const std::exception& e) {
        fail(fmt::format("get_terminal_output serialize: {}", e.what()));
    }
    return record;
}

Json rename_workspace(dispatch::Host& app, const Json& args) {
    auto chat = non_empty_arg(args, "chatSessionId");
    if (!chat) fail("rename_workspace: missing chatSessionId");
    auto name = validate_workspace_name(args);
    auto db = db_of(app);
    std::string workspace_id;
    if (auto given = agent_turns::non_empty_trimmed(text_arg(args, "workspaceId"))) {
        workspace_id = *given;
    } else {
        auto found = db.workspaces().chat_workspace_id(*chat);
        if (!found) fail(fmt::format("rename_workspace: unknown chat {}", *chat));
        workspace_id = *found;
    }
    db::Workspace workspace;
    try {
        workspace = db.workspaces().find_workspace(workspace_id);
    } catch (const std::exception&) {
        fail(fmt::format("rename_workspace: unknown workspace {}", workspace_id));
    }
    Json result = Json::object();
    result["workspaceId"] = workspace_id;
    result["name"] = name;
    if (name != workspace.name) {
        db.workspaces().rename_workspace(workspace_id, name, true);
        try {
            Json payload{{"workspaceId", workspace_id}};
            dispatch::emit(app.events(), dispatch::event_names::kWorkspacesChanged,
                           dispatch::EventTarget::window(std::string(dispatch::event_names::kMainWindow)),
                           payload.dump());
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, std::string("workspaces:changed not delivered: ") + e.what());
        }
        return result;
    }
    bool locked = db.workspaces().lock_workspace_name(workspace_id);
    result["unchanged"] = true;
    result["lockedName"] = locked;
    return result;
}

Json handoff(dispatch::Host& app, const std::string& op, const Json& args) {
    if (!agent_handoff_enabled(app)) fail("agent handoff is disabled in Settings \u2192 Experimental");
    validate_handoff_args(args);
    return agent_requests::request(app, op, args, kHandoffTimeout);
}

Json creative_run(dispatch::Host& app, const Json& args) {
    auto action = text_arg(args, "action");
    if (action == "run" || action == "render") creative_gate(app, "creative_run", args);
    return need(services_of(app).creative_jobs_request, "creative_run")(args);
}

Json creative_mcp(dispatch::Host& app, const Json& args) {
    const auto& services = services_of(app);
    if (text_arg(args, "action") == "call") {
        bool read_only = services.creative_connectors_is_read_only_call &&
                         services.creative_connectors_is_read_only_call(args);
        if (!read_only) creative_gate(app, "creative_mcp", args);
    }
    return need(services.creative_connectors_request, "creative_mcp")(args);
}

Json creative_apps(dispatch::Host& app, const Json& args) {
    const auto& services = services_of(app);
    auto action = text_arg(args, "action");
    if (action == "guide") return need(services.creative_apps_guide, "creative_apps")(args);
    if (action == "save") {
        creative_gate(app, "creative_apps", args);
        if (args.contains("_creativeDeadlineMs") && args["_creativeDeadlineMs"].is_number() &&
            now_ms() > args["_creativeDeadlineMs"].get<std::int64_t>())
            fail("The request timed out before it was saved; nothing changed.");
        return need(services.creative_apps_save, "creative_apps")(args);
    }
    return need(services.creative_apps_snapshot, "creative_apps")(args);
}

Json sollmark(dispatch::Host& app, const Json& args) {
    const auto& services = services_of(app);
    auto action = text_arg(args, "action");
    if (action == "guide") return need(services.creative_guide, "sollmark")("sollmark");
    if (action == "submit") creative_gate(app, "sollmark", args);
    if (action == "collect") {
        local_creative_chat(app, args);
        if (creative_stamp(args).plan_mode)
            fail("Plan mode can't save Sollmark outputs into the workspace. Continue in an execution mode, then "
                 "collect.");
    }
    return need(services.sollmark_request, "sollmark")(args);
}

Json route(dispatch::Host& app, const std::string& op, const Json& args) {
    const auto& services = services_of(app);
    if (op == "zem_whoami" || op == "zem_read_chat" || op == "zem_list_chats" || op == "zem_list_projects" ||
        op == "zem_list_workspaces" || op == "zem_workspace_status" || op == "zem_search_transcripts")
        return need(services.agent_reads, op)(op, args);
    if (op == "workspace_diff") return workspace_diff(app, args);
    if (op == "get_terminal_output") return terminal_output(app, args);
    if (op == "zem_rename_workspace") return rename_workspace(app, args);
    if (op == "zem_start_chat" || op == "zem_send_to_chat") return handoff(app, op, args);
    if (op == "add_review_comment")
        fail("AI review comments have moved to chat. Report findings in your chat response.");
    if (op == "zem_computer_use_status") return need(services.computer_use_capability_status, op)(args);
    if (op == "zem_request_computer_use") return need(services.computer_use_agent_request, op)(args);
    if (op == "creative_run") return creative_run(app, args);
    if (op == "creative_mcp") return creative_mcp(app, args);
    if (op == "creative_apps") return creative_apps(app, args);
    if (op == "creative_routes") return need(services.creative_routes, op)();
    if (op == "sollmark") return sollmark(app, args);
    fail(fmt::format("unknown sidecar op: {}", op));
}

}  // namespace

CreativeStamp creative_stamp(const Json& args) {
    CreativeStamp stamp;
    auto plan = bool_arg(args, "_creativePlanMode");
    if (!plan) fail("Creative execution requires an active local agent turn.");
    auto turn = non_empty_arg(args, "_creativeTurnId");
    if (!turn) fail("Missing creative execution identity.");
    stamp.plan_mode = *plan;
    stamp.turn_id = *turn;
    stamp.ask_mode = bool_arg(args, "_creativeAskMode").value_or(false);
    stamp.approved = bool_arg(args, "_creativeApproved").value_or(false);
    stamp.unattended = bool_arg(args, "_creativeUnattended").value_or(false);
    return stamp;
}

std::string local_creative_chat(dispatch::Host& app, const Json& args) {
    auto chat = text_arg(args, "chatSessionId");
    if (!chat) fail("Creative execution requires a local chat identity.");
    if (!db_of(app).chats().get_chat(*chat)) fail("This creative task's chat is no longer available.");
    return *chat;
}

void validate_handoff_args(const Json& args) {
    if (!agent_turns::non_empty_trimmed(text_arg(args, "chatSessionId"))) fail("missing chatSessionId");
    auto message = text_arg(args, "message").value_or("");
    if (utf8::trim(message).empty()) fail("message is empty");
    if (message.size() > kMaxHandoffBytes)
        fail("message too large: 16 KB max; write a file into the workspace and send a short message that names it");
}

std::string validate_workspace_name(const Json& args) {
    std::string name(utf8::trim(text_arg(args, "name").value_or("")));
    if (name.empty()) fail("rename_workspace: name is empty");
    auto count = utf8::count_chars(name);
    if (count > kMaxNameChars)
        fail(fmt::format("rename_workspace: name too long ({} characters; {} max)", count, kMaxNameChars));
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto b = static_cast<unsigned char>(name[i]);
        bool c1 = b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (b < 0x20 || b == 0x7F || c1) fail("rename_workspace: name contains control characters");
    }
    return name;
}

bool agent_handoff_enabled(dispatch::Host& app) {
    try {
        auto conn = db_of(app).read();
        auto stored = settings::get(*conn, "experimental_agent_handoff");
        if (!stored) return false;
        auto value = nlohmann::json::parse(*stored, nullptr, false);
        return value.is_boolean() && value.get<bool>();
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("experimental_agent_handoff unreadable: ") + e.what());
        return false;
    }
}

Json dispatch(dispatch::Host& app, const std::string& op, const Json& args) {
    if (op != "creative_run" && op != "creative_mcp" && op != "creative_apps") return route(app, op, args);
    const auto& services = services_of(app);
    auto started = std::chrono::steady_clock::now();
    auto report = [&](const std::optional<Json>& result, const OptText& error) {
        if (!services.creative_result) return;
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        try {
            services.creative_result(op, args, result, error, elapsed);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, std::string("creative diagnostics failed: ") + e.what());
        }
    };
    try {
        Json result = route(app, op, args);
        report(result, std::nullopt);
        return result;
    } catch (const std::exception& e) {
        report(std::nullopt, std::string(e.what()));
        throw;
    }
}

}  // namespace klavora::workspace_bridge
