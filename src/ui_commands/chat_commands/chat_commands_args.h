#pragma once
// Argument records of the project, workspace and chat commands, and the repository record of the
// GitHub command-line tool. Plain data: decoded whole before a command does any work.

#include "src/storage/db/records.h"
#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::chat_commands {

using OptText = std::optional<std::string>;

// Projects

struct CreateProjectArgs {
    std::string name;
    bool auto_name_from_chat = false;
    OptText app_mode;
};

struct ReorderProjectsArgs {
    std::vector<std::string> ordered_ids;
};

struct SetProjectIconArgs {
    std::string id;
    OptText icon;
};

struct SetProjectIconFromImageArgs {
    std::string id;
    std::string src_path;
};

struct RefreshGithubIconArgs {
    std::string id;
    bool if_absent = false;
};

struct SetProjectModeScopeArgs {
    std::string id;
    std::string scope;
};

struct OpenFolderArgs {
    std::string path;
    OptText mode;
    OptText app_mode;
};

struct InspectFolderArgs {
    std::string path;
    OptText app_mode;
};

struct CloneRepoArgs {
    std::string url;
    std::string location;
    std::string clone_id;
    OptText app_mode;
};

// Workspaces

struct CreateWorkspaceArgs {
    std::string project_id;
    std::string name;
    std::string mode;
    OptText base_branch;
};

struct ReorderWorkspacesArgs {
    std::string project_id;
    std::vector<std::string> ordered_ids;
};

struct ReorderPinnedWorkspacesArgs {
    std::vector<std::string> ordered_ids;
};

struct SetWorkspaceModeScopeArgs {
    std::string id;
    OptText scope;
};

struct SetWorkspaceActiveChatArgs {
    std::string workspace_id;
    OptText chat_id;
};

struct WorkspaceManualStatusArgs {
    std::string workspace_id;
    OptText status;
};

struct WorkspaceDerivedStatusArgs {
    std::string workspace_id;
    std::string status;
};

struct WorkspacePrMetadataArgs {
    std::string workspace_id;
    OptText pr_title;
    OptText pr_description;
};

// Chats

struct UpsertChatArgs {
    std::string id;
    std::string title;
    std::string mode;
    OptText model_id;
    OptText effort;
    std::optional<bool> plan_mode;
    std::optional<bool> fast_mode;
    std::optional<bool> auto_mode;
    OptText codex_personality;
    OptText claude_personality;
    std::optional<db::ChatOrigin> origin;
    std::string workspace_id;
    OptText agent_type;
    OptText acp_agent_id;
    OptText provider_session_id;
};

struct AppendMessageArgs {
    std::string id;
    std::string chat_id;
    std::string role;
    std::string content;
    OptText first_message_mode;
    OptText title_prompt;
    OptText title_initial_title;
    OptText tool_results;
    OptText provider_message_id;
    std::optional<std::int64_t> started_at;
    std::optional<std::int64_t> ended_at;
    std::optional<bool> is_partial;
    OptText turn_id;
    std::optional<std::int64_t> seq;
    OptText step_kind;
};

struct ReplaceChatQueueArgs {
    std::string chat_id;
    std::vector<db::QueuedMessageForSave> items;
};

struct SetMessageRatingArgs {
    std::string chat_id;
    std::string message_id;
    OptText rating;
};

struct SetMessageMetricsArgs {
    std::string message_id;
    std::optional<double> cost_usd;
    OptText cost_status;
    OptText cost_pricing_version;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    std::optional<std::int64_t> duration_ms;
};

struct ChatTruncateAtArgs {
    std::string chat_id;
    std::string user_message_turn_id;
    std::vector<std::string> dropped_turn_ids;
};

struct ChatTruncateAfterTurnArgs {
    std::string chat_id;
    std::string kept_turn_id;
    OptText provider_session_id;
    OptText resume_session_at;
    bool clear_provider_session_id = false;
    std::vector<std::string> dropped_turn_ids;
};

// One repository as the GitHub command-line tool prints it.
struct GithubRepo {
    std::string name_with_owner;
    std::string description;
    std::string url;
    std::string ssh_url;
    std::string updated_at;
    bool is_private = false;
};

// The tool's standard output: one JSON array of repositories. A key repeated in one object fails
// ("duplicate field `{key}`"), and every message ends with " at line {l} column {c}". Throws
// dispatch::DecodeError.
std::vector<GithubRepo> github_repos_from_text(std::string_view text);
// The answer form: an object with the six keys in order.
dispatch::Json github_repo_to_json(const GithubRepo& repo);

}  // namespace klavora::chat_commands

KLAVORA_DECODE_RECORD(klavora::db::ChatOrigin);
KLAVORA_DECODE_RECORD(klavora::db::QueuedMessageForSave);
KLAVORA_DECODE_RECORD(klavora::chat_commands::CreateProjectArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::ReorderProjectsArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetProjectIconArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetProjectIconFromImageArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::RefreshGithubIconArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetProjectModeScopeArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::OpenFolderArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::InspectFolderArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::CloneRepoArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::CreateWorkspaceArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::ReorderWorkspacesArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::ReorderPinnedWorkspacesArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetWorkspaceModeScopeArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetWorkspaceActiveChatArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::WorkspaceManualStatusArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::WorkspaceDerivedStatusArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::WorkspacePrMetadataArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::UpsertChatArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::AppendMessageArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::ReplaceChatQueueArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetMessageRatingArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::SetMessageMetricsArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::ChatTruncateAtArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::ChatTruncateAfterTurnArgs);
KLAVORA_DECODE_RECORD(klavora::chat_commands::GithubRepo);
