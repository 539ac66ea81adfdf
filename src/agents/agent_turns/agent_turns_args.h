#pragma once
// Argument records of the agent, git, checkpoint, worktree, tool-server and remote-control
// commands. Most fields pass through to the agent sidecar unchanged.

#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::agent_turns {

using Json = dispatch::Json;
using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;
using OptTexts = std::optional<std::vector<std::string>>;

// Agent turns and sessions

struct SendImage {
    std::string media_type;
    std::string base64;
};

struct SendMessageArgs {
    OptText rodarira_zuv_task_id;
    std::string session_id;
    OptText chat_session_id;
    std::string prompt;
    std::string model;
    OptText effort;
    OptBool plan_mode;
    OptText codex_approval_mode;
    OptText codex_personality;
    OptText claude_personality;
    OptBool edit_auto_accept;
    OptBool unattended;
    OptBool fast_mode;
    OptBool enterprise_data_privacy;
    OptBool chrome_enabled;
    OptBool smooth_streaming;
    std::optional<std::vector<SendImage>> images;
    OptText cwd;
    OptTexts additional_directories;
    OptText target_branch;
    OptText repo_root;
    OptText project_root;
    OptText custom_prompt_general;
    OptText mode;
    OptBool needs_system_instruction;
    OptText provider_session_id;
    std::optional<std::int64_t> latest_local_turn_at;
    OptTexts known_provider_turn_ids;
    OptText resume_session_at;
    OptText provider;
    OptText acp_agent_id;
};

struct WarmAgentArgs {
    std::string chat_session_id;
    OptText workspace_id;
    OptText provider;
    OptText acp_agent_id;
    OptText cwd;
    OptText project_root;
    std::string model;
    OptText effort;
    OptBool reconcile_warm_effort;
    OptBool plan_mode;
    OptBool edit_auto_accept;
    OptBool fast_mode;
    OptText claude_personality;
    OptBool enterprise_data_privacy;
    OptBool chrome_enabled;
    OptTexts additional_directories;
    OptText provider_session_id;
    OptBool needs_system_instruction;
    std::optional<std::int64_t> latest_local_turn_at;
    OptTexts known_provider_turn_ids;
    OptText codex_approval_mode;
    OptText mode;
};

struct CompactSessionArgs {
    std::string chat_session_id;
    std::string turn_id;
    OptText provider;
    OptText model;
    OptText effort;
    OptBool plan_mode;
    OptText cwd;
    OptText provider_session_id;
    OptText codex_approval_mode;
    OptBool enterprise_data_privacy;
};

struct RollbackArgs {
    std::string turn_id;
    std::string chat_session_id;
    std::string previous_provider_session_id;
    std::string cwd;
};

struct ResetProviderArgs {
    std::string request_id;
    std::string chat_session_id;
    std::string provider;
    OptText cwd;
    OptText provider_session_id;
    std::optional<std::uint32_t> dropped_turns;
    OptText codex_approval_mode;
    OptBool restart_only;
    OptBool enterprise_data_privacy;
};

struct RespondToPermissionArgs {
    std::string permission_id;
    std::string behavior;
};

struct SubmitElicitationArgs {
    std::string elicitation_id;
    Json resolution;
};

struct SubmitUserInputArgs {
    std::string turn_id;
    std::string user_input_id;
    Json resolution;
};

// Agent metadata and queries

struct GenerateTitleArgs {
    std::string chat_id;
    OptText request_id;
    std::string workspace_id;
    std::string user_message;
    OptText provider;
    OptBool privacy_fallback;
    std::optional<Json> hosted_title;
};

struct SuggestBranchArgs {
    std::string chat_id;
    std::string workspace_id;
    std::string user_message;
    OptText provider;
    std::string model;
    OptText cwd;
    OptText project_root;
    OptText custom_prompt_rename_branch;
};

struct ApplyBranchSuggestionArgs {
    std::string workspace_id;
    std::string segment;
};

struct MutateCodexGoalArgs {
    std::string session_id;
    std::string action;
    OptText cwd;
    OptText provider_session_id;
    OptText codex_approval_mode;
    OptText goal_objective;
    OptText goal_status;
    OptBool enterprise_data_privacy;
};

struct ContextUsageArgs {
    std::string chat_session_id;
    OptText provider;
    OptText cwd;
    OptText provider_session_id;
    OptText model;
};

struct SessionRuntimeStatusArgs {
    std::string chat_session_id;
    OptText provider;
    OptText requested_turn_id;
};

struct UsageLimitsArgs {
    bool allow_cold_probes = true;
    OptText claude_identity;
};

struct ListAcpModelsArgs {
    std::string request_id;
    std::string cwd;
    OptText project_root;
    OptTexts additional_directories;
    OptText acp_agent_id;
};

struct RateMessageArgs {
    std::string chat_session_id;
    std::string message_uuid;
    std::string sentiment;
};

struct DesktopNotificationArgs {
    std::string title;
    OptText subtitle;
    OptText body;
    OptText chat_id;
};

// Git, checkpoints and worktrees

struct CheckpointDiffSummaryArgs {
    std::string workspace_path;
    std::string pre_ref;
    std::string post_ref;
};

struct GitWorkspaceChangesArgs {
    std::string workspace_path;
    OptText workspace_id;
    bool merged_pr = false;
    OptText merged_pr_head_ref_oid;
    OptText merged_pr_baseline_branch;
};

struct GitFileDiffArgs {
    std::string workspace_path;
    std::string rel_path;
    std::string old_ref;
    std::string new_ref;
    OptText workspace_id;
};

struct GitRevertFileArgs {
    std::string workspace_path;
    std::string rel_path;
};

struct CheckpointRestoreArgs {
    std::string workspace_path;
    std::string id;
};

struct CheckpointSaveArgs {
    std::string workspace_path;
    std::string id;
};

struct WorktreePrepareArgs {
    std::string project_path;
    std::string project_slug;
    std::string workspace_id;
    std::string source;
    OptText base_branch;
    std::optional<std::int64_t> base_pr_number;
};

// Tool servers, remote control and Codex accounts

struct McpToggleArgs {
    std::string request_id;
    std::string chat_session_id;
    std::string server_name;
    bool enabled = false;
    OptText cwd;
};

struct McpAuthenticateArgs {
    std::string request_id;
    std::string chat_session_id;
    std::string server_name;
    OptText cwd;
};

struct McpReconnectArgs {
    std::string request_id;
    std::string chat_session_id;
    std::string server_name;
    OptText cwd;
};

struct McpStatusArgs {
    std::string request_id;
    std::string chat_session_id;
    OptText cwd;
    OptText provider;
};

struct CodexResetUsageArgs {
    std::string request_id;
    std::string account_id;
    std::string idempotency_key;
};

struct CodexRemoteAccessSetArgs {
    bool enabled = false;
    OptText mode;
    OptText workspace_id;
    OptBool enterprise_data_privacy;
};

struct CodexRemoteAccessStatusArgs {
    OptBool enterprise_data_privacy;
    OptText mode;
    OptText workspace_id;
};

struct RemoteControlSetArgs {
    std::string chat_session_id;
    bool enabled = false;
    OptText workspace_id;
    OptText name;
    OptText cwd;
    OptText mode;
    OptText model;
    OptText effort;
    OptBool plan_mode;
    OptBool edit_auto_accept;
    OptBool fast_mode;
    OptText claude_personality;
    OptBool enterprise_data_privacy;
    OptBool chrome_enabled;
    OptTexts additional_directories;
    OptText project_root;
    OptText provider_session_id;
    OptBool needs_system_instruction;
};

struct RemoteControlRenameArgs {
    std::string chat_session_id;
    std::string name;
    OptText provider;
    OptText provider_session_id;
};

struct RemoteControlUpdateModeArgs {
    std::vector<std::string> chat_session_ids;
    std::string mode;
    std::string workspace_id;
};

// How `send_message` and `steer` forward an image: {"mediaType":...,"base64":...}.
Json send_image_to_json(const SendImage& image);

}  // namespace klavora::agent_turns

#define KLAVORA_COMMANDS_RECORD(Name) KLAVORA_DECODE_RECORD(klavora::agent_turns::Name)
KLAVORA_COMMANDS_RECORD(SendImage);
KLAVORA_COMMANDS_RECORD(SendMessageArgs);
KLAVORA_COMMANDS_RECORD(WarmAgentArgs);
KLAVORA_COMMANDS_RECORD(CompactSessionArgs);
KLAVORA_COMMANDS_RECORD(RollbackArgs);
KLAVORA_COMMANDS_RECORD(ResetProviderArgs);
KLAVORA_COMMANDS_RECORD(RespondToPermissionArgs);
KLAVORA_COMMANDS_RECORD(SubmitElicitationArgs);
KLAVORA_COMMANDS_RECORD(SubmitUserInputArgs);
KLAVORA_COMMANDS_RECORD(GenerateTitleArgs);
KLAVORA_COMMANDS_RECORD(SuggestBranchArgs);
KLAVORA_COMMANDS_RECORD(ApplyBranchSuggestionArgs);
KLAVORA_COMMANDS_RECORD(MutateCodexGoalArgs);
KLAVORA_COMMANDS_RECORD(ContextUsageArgs);
KLAVORA_COMMANDS_RECORD(SessionRuntimeStatusArgs);
KLAVORA_COMMANDS_RECORD(UsageLimitsArgs);
KLAVORA_COMMANDS_RECORD(ListAcpModelsArgs);
KLAVORA_COMMANDS_RECORD(RateMessageArgs);
KLAVORA_COMMANDS_RECORD(DesktopNotificationArgs);
KLAVORA_COMMANDS_RECORD(CheckpointDiffSummaryArgs);
KLAVORA_COMMANDS_RECORD(GitWorkspaceChangesArgs);
KLAVORA_COMMANDS_RECORD(GitFileDiffArgs);
KLAVORA_COMMANDS_RECORD(GitRevertFileArgs);
KLAVORA_COMMANDS_RECORD(CheckpointRestoreArgs);
KLAVORA_COMMANDS_RECORD(CheckpointSaveArgs);
KLAVORA_COMMANDS_RECORD(WorktreePrepareArgs);
KLAVORA_COMMANDS_RECORD(McpToggleArgs);
KLAVORA_COMMANDS_RECORD(McpAuthenticateArgs);
KLAVORA_COMMANDS_RECORD(McpReconnectArgs);
KLAVORA_COMMANDS_RECORD(McpStatusArgs);
KLAVORA_COMMANDS_RECORD(CodexResetUsageArgs);
KLAVORA_COMMANDS_RECORD(CodexRemoteAccessSetArgs);
KLAVORA_COMMANDS_RECORD(CodexRemoteAccessStatusArgs);
KLAVORA_COMMANDS_RECORD(RemoteControlSetArgs);
KLAVORA_COMMANDS_RECORD(RemoteControlRenameArgs);
KLAVORA_COMMANDS_RECORD(RemoteControlUpdateModeArgs);
#undef KLAVORA_COMMANDS_RECORD
