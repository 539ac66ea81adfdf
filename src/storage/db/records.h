#pragma once
// Records of chat.db as the stores return them and as the web view receives them (JSON objects
// with lower camel case keys in declaration order; absent values are null unless noted).

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace klavora::db {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

struct Project {
    std::string id, name, slug, path;
    OptText setup_script, run_script;
    std::string source;
    OptText remote_url, default_branch, github_owner, github_name, icon;
    std::string mode_scope, created_at, updated_at;
};

struct NewProject {
    std::string id, name, slug, path, source;
    OptText remote_url, default_branch, github_owner, github_name, icon;
};

struct TitleTarget {
    std::string project_id, workspace_id;
};

struct CityVisit {
    std::string id, city_id, directory_name, tier;
    std::int64_t catalog_version = 0;
    OptText workspace_id;
    std::string workspace_name;
    OptText project_id;
    std::string visited_at;
    OptText deleted_at;
};

struct ReviewComment {
    std::string id, workspace_id;
    OptText chat_session_id;
    std::string file_path, rel_path;
    std::int64_t line = 0;
    OptInt end_line;
    std::string side = "new", body, status = "pending", author = "user", created_at;
};

struct GithubPrFeedbackRecord {
    std::string workspace_id, pr_node_id, kind, comment_id;
    OptText thread_id, reply_to_comment_id, file_path;
    OptInt line, start_line;
    OptText start_diff_side, diff_side;
    std::string body;
    OptText author_login, author_avatar_url, remote_url, created_at, updated_at;
    bool is_resolved = false, is_outdated = false;
    bool operator==(const GithubPrFeedbackRecord&) const = default;
};

struct Workspace {
    std::string id, name, project_id, mode;
    OptText mode_scope;
    std::string created_at, updated_at;
    std::int64_t chat_count = 0;
    std::string last_activity, state;
    OptText manual_status;
    std::string derived_status;
    OptText archived_at, archive_commit, archive_branch, archive_worktree_path, archive_context_path;
    OptText directory_name, city_name, branch, placeholder_branch_name;
    bool user_set_branch_name = false, user_set_workspace_name = false;
    OptText intended_target_branch, initialization_parent_branch;
    std::vector<std::string> linked_workspace_ids, linked_directory_paths;
    OptText pr_title, pr_description, editor_project_path, active_chat_id;
    std::int64_t position = 0, pinned_position = 0;
};

struct ChatEditorLink {
    std::string workspace_id;
    OptText chat_editor_project_path;
    bool workspace_exists = false;
    OptText workspace_editor_project_path;
};

struct ChatEditorProjectLinkUpdate {
    std::string workspace_id;
    bool chat_linked = false;
    OptText chat_editor_project_path, workspace_editor_project_path;
    std::vector<std::string> pinned_chat_ids;
    OptText pinned_path;
    std::map<std::string, OptText> chat_links;  // byte order of the ids
};

struct ActivityMessageDay {
    std::string date;
    std::uint64_t count = 0;
};

struct ActivityTokenDayModel {
    std::string date, provider, model_label;
    std::uint64_t input_tokens = 0, output_tokens = 0;
};

struct ActivityMessageRollup {
    std::vector<ActivityMessageDay> days;
    std::vector<ActivityTokenDayModel> token_days;
    std::uint64_t chats = 0, messages = 0, active_days = 0, current_streak = 0, longest_streak = 0;
    std::optional<std::uint8_t> most_active_hour;
};

struct Chat {
    std::string id, title, mode;
    OptText model_id, effort;
    bool plan_mode = false, fast_mode = false, auto_mode = true;
    OptText codex_personality, claude_personality, origin_chat_id;
    std::int64_t origin_depth = 0;
    std::string workspace_id;
    OptText provider_session_id, resume_session_at;
    bool system_instruction_pending = false;
    std::string agent_type;
    OptText acp_agent_id;
    std::string created_at, updated_at;
    std::int64_t message_count = 0;
    OptText last_user_message, composer_draft;
    OptInt context_token_count;
    std::optional<double> context_used_percent;
    std::string run_status;
    OptText queue_paused_at, codex_goal_objective, codex_goal_status, editor_project_path;
};

struct ChatMetadata {
    std::string id, title, mode;
    OptText model_id;
    std::string workspace_id, agent_type;
    OptText origin_chat_id;
    std::int64_t origin_depth = 0;
    std::string run_status;
    OptText queue_paused_at;
};

struct UnreadChat {
    std::string chat_id, workspace_id;
};

struct ChatOrigin {
    OptText chat_id;
    std::int64_t depth = 0;
};

struct StoredMessage {
    std::string id, chat_id, role, content;
    OptText tool_results, provider_message_id;
    OptInt started_at, ended_at;
    std::string created_at;
    bool is_partial = false;
    OptText rating;
    std::optional<double> cost_usd;
    OptText cost_status, cost_pricing_version;  // left out of the JSON object when absent
    OptInt input_tokens, output_tokens, cache_read_tokens, cache_creation_tokens, duration_ms;
    OptText turn_id;
    OptInt seq;
    OptText step_kind;
};

struct QueuedMessage {
    std::string id, chat_id;
    std::int64_t position = 0;
    std::string text, attachments, model_id, effort;
    bool plan_mode = false;
    std::string agent_type;
    OptText acp_agent_id;
    bool auto_mode = true, fast_mode = false;
    OptText codex_personality, origin;
    std::string created_at, updated_at;
};

struct QueuedMessageForSave {
    std::string id, text, attachments, model_id, effort;
    bool plan_mode = false;
    std::string agent_type;
    OptText acp_agent_id;
    bool auto_mode = true, fast_mode = false;
    OptText codex_personality, origin;
};

struct HeldQueueCleanup {
    std::vector<std::string> deleted_ids, acknowledged_ids;
};

struct RemoteControlChat {
    std::string chat_id, workspace_id;
    OptText name;
};

struct ChatRemoteSyncBaseline {
    OptInt latest_activity_ms;
    std::vector<std::string> provider_message_ids;
};

struct ChatStartupTasksResult {
    std::vector<std::string> reset_chat_ids, paused_queue_chat_ids;
};

struct ScheduledTask {
    std::string id, name = "Scheduled task", prompt, mode = "code";
    bool enabled = true;
    std::string agent_type = "claude";
    OptText acp_agent_id, model_id, effort;
    bool plan_mode = false, auto_mode = true, fast_mode = false;
    OptText project_id, base_branch;
    std::string workspace_strategy = "fresh";
    OptText reused_workspace_id, target_workspace_id;
    std::string schedule_kind = "once";
    OptText cron, timezone;
    OptInt next_run_at, last_run_at;
    OptText last_run_status;
    std::int64_t consecutive_failures = 0;
    OptInt auto_paused_at, keep_runs, max_run_minutes;
    bool show_in_sidebar = false;
    bool computer_use = false;  // JSON key "rodariraZuv"
    OptText template_config;
    std::string created_at, updated_at;
};

struct ScheduledTaskRun {
    std::string id, task_id;
    OptText workspace_id, chat_id, turn_id;
    std::string status = "running";
    OptText skip_reason;
    std::string trigger_kind = "scheduled";
    OptText error;
    std::int64_t started_at = 0;
    OptInt finished_at, seen_at;
    bool workspace_owned = true;
    std::string created_at;
};

struct ScheduledRunTabCandidate {
    std::string run_id, chat_id;
    std::int64_t started_at = 0;
};

struct ScheduledTaskUnreadCount {
    std::string task_id;
    std::int64_t count = 0;
};

struct ScheduledRunSeenResult {
    bool marked = false;
    OptText chat_id;
};

// One running run as the interruption sweep reads it.
struct OwnerCandidate {
    std::string id;
    OptInt owner_pid, owner_start_time;
    OptText owner_id;
};

struct SetupRun {
    std::string workspace_id;
    OptText run_id;
    std::string project_id, command, status;
    OptInt exit_code;
    std::string output, started_at;
    OptText ended_at;
};

void to_json(nlohmann::ordered_json& j, const Project& v);
void to_json(nlohmann::ordered_json& j, const CityVisit& v);
void to_json(nlohmann::ordered_json& j, const ReviewComment& v);
void to_json(nlohmann::ordered_json& j, const GithubPrFeedbackRecord& v);
void to_json(nlohmann::ordered_json& j, const Workspace& v);
void to_json(nlohmann::ordered_json& j, const ChatEditorProjectLinkUpdate& v);
void to_json(nlohmann::ordered_json& j, const Chat& v);
void to_json(nlohmann::ordered_json& j, const ChatMetadata& v);
void to_json(nlohmann::ordered_json& j, const UnreadChat& v);
void to_json(nlohmann::ordered_json& j, const StoredMessage& v);
void to_json(nlohmann::ordered_json& j, const QueuedMessage& v);
void to_json(nlohmann::ordered_json& j, const HeldQueueCleanup& v);
void to_json(nlohmann::ordered_json& j, const RemoteControlChat& v);
void to_json(nlohmann::ordered_json& j, const ChatRemoteSyncBaseline& v);
void to_json(nlohmann::ordered_json& j, const ChatStartupTasksResult& v);
void to_json(nlohmann::ordered_json& j, const ScheduledTask& v);
void to_json(nlohmann::ordered_json& j, const ScheduledTaskRun& v);
void to_json(nlohmann::ordered_json& j, const ScheduledRunTabCandidate& v);
void to_json(nlohmann::ordered_json& j, const ScheduledTaskUnreadCount& v);
void to_json(nlohmann::ordered_json& j, const ScheduledRunSeenResult& v);
void to_json(nlohmann::ordered_json& j, const SetupRun& v);

// Decoders of the records the web view sends: an object keyed by member name, or an array of
// the members in declaration order. Failures throw AppError::json with the decoder's text.
ChatOrigin chat_origin_from_json(const nlohmann::ordered_json& j);
QueuedMessageForSave queued_message_for_save_from_json(const nlohmann::ordered_json& j);

}  // namespace klavora::db
