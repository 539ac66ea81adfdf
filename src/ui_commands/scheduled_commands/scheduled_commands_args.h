#pragma once
// Argument records of the scheduled-task commands. Values beyond their JSON type (modes, agent
// types, strategies) are checked by the commands.

#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::scheduled_commands {

using OptText = std::optional<std::string>;

struct ScheduledTaskInput {
    std::string id;
    std::string name;
    std::string prompt;
    std::string mode;
    bool enabled = false;
    std::string agent_type;
    OptText acp_agent_id;
    OptText model_id;
    OptText effort;
    bool plan_mode = false;
    bool auto_mode = false;
    bool fast_mode = false;
    OptText project_id;
    OptText base_branch;
    std::string workspace_strategy;
    OptText reused_workspace_id;
    OptText target_workspace_id;
    std::string schedule_kind;
    OptText cron;
    OptText timezone;
    std::optional<std::int64_t> fire_at;
    std::optional<std::int64_t> max_run_minutes;
    bool show_in_sidebar = false;
    std::optional<bool> rodarira_zuv;
    OptText template_config;
};

struct ScheduledSkipInput {
    std::string id;
    std::string task_id;
    std::string trigger_kind;
    std::int64_t started_at = 0;
    std::string reason;
};

struct ScheduledRunInput {
    std::string id;
    std::string task_id;
    std::string trigger_kind;
    std::int64_t started_at = 0;
    std::string claim_token;
    std::string owner_id;
    bool workspace_owned = true;
};

}  // namespace klavora::scheduled_commands

KLAVORA_DECODE_RECORD(klavora::scheduled_commands::ScheduledTaskInput);
KLAVORA_DECODE_RECORD(klavora::scheduled_commands::ScheduledSkipInput);
KLAVORA_DECODE_RECORD(klavora::scheduled_commands::ScheduledRunInput);
