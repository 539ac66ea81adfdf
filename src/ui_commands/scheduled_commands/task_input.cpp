#include "src/ui_commands/scheduled_commands/task_input.h"

#include "src/base/error/error.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/scheduled_commands/cron.h"
#include "src/workspaces/git_names/branch_name.h"

#include <fmt/format.h>

namespace klavora::scheduled_commands {
namespace {

[[noreturn]] void refuse(std::string text) { throw AppError::other(std::move(text)); }

void normalise_agent(ScheduledTaskInput& in) {
    if (in.agent_type == "acp") {
        if (in.acp_agent_id && !in.acp_agent_id->empty() && *in.acp_agent_id != "opencode")
            refuse("Unsupported ACP agent for scheduled task: " + *in.acp_agent_id);
        in.acp_agent_id = "opencode";
    } else if (in.agent_type == "grok" || in.agent_type == "codex" || in.agent_type == "claude") {
        in.acp_agent_id.reset();
    } else {
        refuse("Unknown scheduled-task agent type: " + in.agent_type);
    }
}

void normalise_workspace(const db::Db& db, ScheduledTaskInput& in) {
    // A one-shot task never keeps a workspace.
    if (in.schedule_kind == "once" && in.workspace_strategy == "reuse") in.workspace_strategy = "fresh";
    if (in.workspace_strategy == "fresh") {
        in.reused_workspace_id.reset();
        in.target_workspace_id.reset();
    } else if (in.workspace_strategy == "reuse") {
        in.target_workspace_id.reset();
    } else if (in.workspace_strategy == "existing") {
        in.reused_workspace_id.reset();
        if (!in.target_workspace_id) refuse("Select an existing workspace for this scheduled task");
        if (!in.project_id) refuse("Existing workspace targets require a project");
        std::optional<db::Workspace> workspace;
        try {
            auto conn = db.read();
            workspace = db::find_workspace_with_conn(*conn, *in.target_workspace_id);
        } catch (const AppError&) {
            refuse("The selected workspace is no longer available");
        }
        if (!workspace_target_matches_task(in.mode, in.project_id, *workspace))
            refuse("The selected workspace is not active in this project and mode");
    } else {
        refuse("Unknown scheduled-task workspace target");
    }
}

// A task that is saved can run: its kind, zone and times are ones the scheduler understands.
void check_schedule(const ScheduledTaskInput& in, std::int64_t now_ms) {
    if (in.timezone && !is_known_time_zone(*in.timezone))
        refuse(fmt::format("Unknown time zone: {:?}", *in.timezone));
    if (in.schedule_kind == "manual") return;
    if (in.schedule_kind == "once") {
        if (!in.fire_at) refuse("A one-time task needs the time it runs at (fireAt)");
        if (*in.fire_at < 0) refuse(fmt::format("The time a one-time task runs at is out of range: {}", *in.fire_at));
        return;
    }
    if (in.schedule_kind != "recurring") refuse(fmt::format("Unknown schedule kind: {:?}", in.schedule_kind));
    if (!in.cron || in.cron->find_first_not_of(" \t") == std::string::npos)
        refuse("A recurring task needs a cron expression");
    if (!parse_cron(*in.cron)) refuse(fmt::format("Invalid cron expression: {:?}", *in.cron));
    if (in.enabled && !compute_next_run_at(*in.cron, in.timezone, now_ms))
        refuse(fmt::format("The cron expression {:?} never fires", *in.cron));
}

}  // namespace

std::optional<std::int64_t> initial_next_run_at(const ScheduledTaskInput& input, std::int64_t now_ms) {
    if (input.schedule_kind == "recurring")
        return input.cron ? compute_next_run_at(*input.cron, input.timezone, now_ms) : std::nullopt;
    if (input.schedule_kind == "once") return input.fire_at;
    return std::nullopt;
}

bool workspace_target_matches_task(std::string_view mode, const std::optional<std::string>& project_id,
                                   const db::Workspace& workspace) {
    return project_id && workspace.project_id == *project_id && workspace.state == "ready" && workspace.mode == mode;
}

db::ScheduledTask input_to_task(const db::Db& db, ScheduledTaskInput in, std::int64_t now_ms) {
    if (in.mode != "klavora" && in.mode != "code") refuse("unknown app mode: " + in.mode);
    normalise_agent(in);
    normalise_workspace(db, in);
    check_schedule(in, now_ms);
    if (in.base_branch && in.base_branch->find_first_not_of(" \t\r\n") != std::string::npos)
        in.base_branch = git_names::checked_branch_name(*in.base_branch, "baseBranch");
    bool computer_use = in.rodarira_zuv.value_or(false);
    if (computer_use && !((in.agent_type == "claude" || in.agent_type == "codex") && !in.plan_mode && in.auto_mode))
        refuse("Scheduled Computer Use requires Codex or Claude in Auto mode");

    db::ScheduledTask t;
    t.next_run_at = initial_next_run_at(in, now_ms);
    t.id = std::move(in.id);
    t.name = std::move(in.name);
    t.prompt = std::move(in.prompt);
    t.mode = std::move(in.mode);
    t.enabled = in.enabled;
    t.agent_type = std::move(in.agent_type);
    t.acp_agent_id = std::move(in.acp_agent_id);
    t.model_id = std::move(in.model_id);
    t.effort = std::move(in.effort);
    t.plan_mode = in.plan_mode;
    t.auto_mode = in.auto_mode;
    t.fast_mode = in.fast_mode;
    t.project_id = std::move(in.project_id);
    t.base_branch = std::move(in.base_branch);
    t.workspace_strategy = std::move(in.workspace_strategy);
    t.reused_workspace_id = std::move(in.reused_workspace_id);
    t.target_workspace_id = std::move(in.target_workspace_id);
    t.schedule_kind = std::move(in.schedule_kind);
    t.cron = std::move(in.cron);
    t.timezone = std::move(in.timezone);
    t.consecutive_failures = 0;
    t.max_run_minutes = in.max_run_minutes;
    t.show_in_sidebar = in.show_in_sidebar;
    t.computer_use = computer_use;
    t.template_config = std::move(in.template_config);
    return t;
}

}  // namespace klavora::scheduled_commands
