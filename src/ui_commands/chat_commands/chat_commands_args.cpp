#include "src/ui_commands/chat_commands/chat_commands_args.h"

#include <fmt/format.h>

using namespace klavora::chat_commands;
using klavora::db::ChatOrigin;
using klavora::db::QueuedMessageForSave;

KLAVORA_RECORD_SPEC(ChatOrigin, "ChatOrigin", {opt<&ChatOrigin::chat_id>("chatId"), def<&ChatOrigin::depth>("depth")})

KLAVORA_RECORD_SPEC(QueuedMessageForSave, "QueuedMessageForSave",
                    {req<&QueuedMessageForSave::id>("id"), req<&QueuedMessageForSave::text>("text"),
                     req<&QueuedMessageForSave::attachments>("attachments"),
                     req<&QueuedMessageForSave::model_id>("modelId"), req<&QueuedMessageForSave::effort>("effort"),
                     req<&QueuedMessageForSave::plan_mode>("planMode"),
                     req<&QueuedMessageForSave::agent_type>("agentType"),
                     opt<&QueuedMessageForSave::acp_agent_id>("acpAgentId"),
                     req<&QueuedMessageForSave::auto_mode>("autoMode"),
                     req<&QueuedMessageForSave::fast_mode>("fastMode"),
                     opt<&QueuedMessageForSave::codex_personality>("codexPersonality"),
                     opt_def<&QueuedMessageForSave::origin>("origin")})

KLAVORA_RECORD_SPEC(CreateProjectArgs, "CreateProjectArgs",
                    {req<&CreateProjectArgs::name>("name"), def<&CreateProjectArgs::auto_name_from_chat>("autoNameFromChat"),
                     opt<&CreateProjectArgs::app_mode>("appMode")})
KLAVORA_RECORD_SPEC(ReorderProjectsArgs, "ReorderProjectsArgs", {req<&ReorderProjectsArgs::ordered_ids>("orderedIds")})
KLAVORA_RECORD_SPEC(SetProjectIconArgs, "SetProjectIconArgs",
                    {req<&SetProjectIconArgs::id>("id"), opt<&SetProjectIconArgs::icon>("icon")})
KLAVORA_RECORD_SPEC(SetProjectIconFromImageArgs, "SetProjectIconFromImageArgs",
                    {req<&SetProjectIconFromImageArgs::id>("id"), req<&SetProjectIconFromImageArgs::src_path>("srcPath")})
KLAVORA_RECORD_SPEC(RefreshGithubIconArgs, "RefreshGithubIconArgs",
                    {req<&RefreshGithubIconArgs::id>("id"), def<&RefreshGithubIconArgs::if_absent>("ifAbsent")})
KLAVORA_RECORD_SPEC(SetProjectModeScopeArgs, "SetProjectModeScopeArgs",
                    {req<&SetProjectModeScopeArgs::id>("id"), req<&SetProjectModeScopeArgs::scope>("scope")})
KLAVORA_RECORD_SPEC(OpenFolderArgs, "OpenFolderArgs",
                    {req<&OpenFolderArgs::path>("path"), opt<&OpenFolderArgs::mode>("mode"),
                     opt<&OpenFolderArgs::app_mode>("appMode")})
KLAVORA_RECORD_SPEC(InspectFolderArgs, "InspectFolderArgs",
                    {req<&InspectFolderArgs::path>("path"), opt_def<&InspectFolderArgs::app_mode>("appMode")})
KLAVORA_RECORD_SPEC(CloneRepoArgs, "CloneRepoArgs",
                    {req<&CloneRepoArgs::url>("url"), req<&CloneRepoArgs::location>("location"),
                     req<&CloneRepoArgs::clone_id>("cloneId"), opt<&CloneRepoArgs::app_mode>("appMode")})

KLAVORA_RECORD_SPEC(CreateWorkspaceArgs, "CreateWorkspaceArgs",
                    {req<&CreateWorkspaceArgs::project_id>("projectId"), req<&CreateWorkspaceArgs::name>("name"),
                     req<&CreateWorkspaceArgs::mode>("mode"), opt_def<&CreateWorkspaceArgs::base_branch>("baseBranch")})
KLAVORA_RECORD_SPEC(ReorderWorkspacesArgs, "ReorderWorkspacesArgs",
                    {req<&ReorderWorkspacesArgs::project_id>("projectId"),
                     req<&ReorderWorkspacesArgs::ordered_ids>("orderedIds")})
KLAVORA_RECORD_SPEC(ReorderPinnedWorkspacesArgs, "ReorderPinnedWorkspacesArgs",
                    {req<&ReorderPinnedWorkspacesArgs::ordered_ids>("orderedIds")})
KLAVORA_RECORD_SPEC(SetWorkspaceModeScopeArgs, "SetWorkspaceModeScopeArgs",
                    {req<&SetWorkspaceModeScopeArgs::id>("id"), opt<&SetWorkspaceModeScopeArgs::scope>("scope")})
KLAVORA_RECORD_SPEC(SetWorkspaceActiveChatArgs, "SetWorkspaceActiveChatArgs",
                    {req<&SetWorkspaceActiveChatArgs::workspace_id>("workspaceId"),
                     opt<&SetWorkspaceActiveChatArgs::chat_id>("chatId")})
KLAVORA_RECORD_SPEC(WorkspaceManualStatusArgs, "WorkspaceManualStatusArgs",
                    {req<&WorkspaceManualStatusArgs::workspace_id>("workspaceId"),
                     opt_def<&WorkspaceManualStatusArgs::status>("status")})
KLAVORA_RECORD_SPEC(WorkspaceDerivedStatusArgs, "WorkspaceDerivedStatusArgs",
                    {req<&WorkspaceDerivedStatusArgs::workspace_id>("workspaceId"),
                     req<&WorkspaceDerivedStatusArgs::status>("status")})
KLAVORA_RECORD_SPEC(WorkspacePrMetadataArgs, "WorkspacePrMetadataArgs",
                    {req<&WorkspacePrMetadataArgs::workspace_id>("workspaceId"),
                     opt_def<&WorkspacePrMetadataArgs::pr_title>("prTitle"),
                     opt_def<&WorkspacePrMetadataArgs::pr_description>("prDescription")})

KLAVORA_RECORD_SPEC(UpsertChatArgs, "UpsertChatArgs",
                    {req<&UpsertChatArgs::id>("id"), req<&UpsertChatArgs::title>("title"),
                     req<&UpsertChatArgs::mode>("mode"), opt<&UpsertChatArgs::model_id>("modelId"),
                     opt<&UpsertChatArgs::effort>("effort"), opt<&UpsertChatArgs::plan_mode>("planMode"),
                     opt<&UpsertChatArgs::fast_mode>("fastMode"), opt<&UpsertChatArgs::auto_mode>("autoMode"),
                     opt<&UpsertChatArgs::codex_personality>("codexPersonality"),
                     opt<&UpsertChatArgs::claude_personality>("claudePersonality"),
                     opt_def<&UpsertChatArgs::origin>("origin"), req<&UpsertChatArgs::workspace_id>("workspaceId"),
                     opt<&UpsertChatArgs::agent_type>("agentType"), opt<&UpsertChatArgs::acp_agent_id>("acpAgentId"),
                     opt<&UpsertChatArgs::provider_session_id>("providerSessionId")})
KLAVORA_RECORD_SPEC(AppendMessageArgs, "AppendMessageArgs",
                    {req<&AppendMessageArgs::id>("id"), req<&AppendMessageArgs::chat_id>("chatId"),
                     req<&AppendMessageArgs::role>("role"), req<&AppendMessageArgs::content>("content"),
                     opt_def<&AppendMessageArgs::first_message_mode>("firstMessageMode"),
                     opt<&AppendMessageArgs::title_prompt>("titlePrompt"),
                     opt<&AppendMessageArgs::title_initial_title>("titleInitialTitle"),
                     opt<&AppendMessageArgs::tool_results>("toolResults"),
                     opt<&AppendMessageArgs::provider_message_id>("providerMessageId"),
                     opt<&AppendMessageArgs::started_at>("startedAt"), opt<&AppendMessageArgs::ended_at>("endedAt"),
                     opt_def<&AppendMessageArgs::is_partial>("isPartial"),
                     opt_def<&AppendMessageArgs::turn_id>("turnId"), opt_def<&AppendMessageArgs::seq>("seq"),
                     opt_def<&AppendMessageArgs::step_kind>("stepKind")})
KLAVORA_RECORD_SPEC(ReplaceChatQueueArgs, "ReplaceChatQueueArgs",
                    {req<&ReplaceChatQueueArgs::chat_id>("chatId"), def<&ReplaceChatQueueArgs::items>("items")})
KLAVORA_RECORD_SPEC(SetMessageRatingArgs, "SetMessageRatingArgs",
                    {req<&SetMessageRatingArgs::chat_id>("chatId"), req<&SetMessageRatingArgs::message_id>("messageId"),
                     opt_def<&SetMessageRatingArgs::rating>("rating")})
KLAVORA_RECORD_SPEC(SetMessageMetricsArgs, "SetMessageMetricsArgs",
                    {req<&SetMessageMetricsArgs::message_id>("messageId"),
                     opt<&SetMessageMetricsArgs::cost_usd>("costUsd"),
                     opt<&SetMessageMetricsArgs::cost_status>("costStatus"),
                     opt<&SetMessageMetricsArgs::cost_pricing_version>("costPricingVersion"),
                     opt<&SetMessageMetricsArgs::input_tokens>("inputTokens"),
                     opt<&SetMessageMetricsArgs::output_tokens>("outputTokens"),
                     opt<&SetMessageMetricsArgs::cache_read_tokens>("cacheReadTokens"),
                     opt<&SetMessageMetricsArgs::cache_creation_tokens>("cacheCreationTokens"),
                     opt<&SetMessageMetricsArgs::duration_ms>("durationMs")})
KLAVORA_RECORD_SPEC(ChatTruncateAtArgs, "ChatTruncateAtArgs",
                    {req<&ChatTruncateAtArgs::chat_id>("chatId"),
                     req<&ChatTruncateAtArgs::user_message_turn_id>("userMessageTurnId"),
                     def<&ChatTruncateAtArgs::dropped_turn_ids>("droppedTurnIds")})
KLAVORA_RECORD_SPEC(ChatTruncateAfterTurnArgs, "ChatTruncateAfterTurnArgs",
                    {req<&ChatTruncateAfterTurnArgs::chat_id>("chatId"),
                     req<&ChatTruncateAfterTurnArgs::kept_turn_id>("keptTurnId"),
                     opt<&ChatTruncateAfterTurnArgs::provider_session_id>("providerSessionId"),
                     opt<&ChatTruncateAfterTurnArgs::resume_session_at>("resumeSessionAt"),
                     def<&ChatTruncateAfterTurnArgs::clear_provider_session_id>("clearProviderSessionId"),
                     def<&ChatTruncateAfterTurnArgs::dropped_turn_ids>("droppedTurnIds")})
KLAVORA_RECORD_SPEC(GithubRepo, "GithubRepo",
                    {req<&GithubRepo::name_with_owner>("nameWithOwner"), def<&GithubRepo::description>("description"),
                     req<&GithubRepo::url>("url"), req<&GithubRepo::ssh_url>("sshUrl"),
                     req<&GithubRepo::updated_at>("updatedAt"), req<&GithubRepo::is_private>("isPrivate")})

namespace klavora::chat_commands {

std::vector<GithubRepo> github_repos_from_text(std::string_view text) {
    return dispatch::decode::from_text<std::vector<GithubRepo>>(text);
}

dispatch::Json github_repo_to_json(const GithubRepo& repo) {
    dispatch::Json j = dispatch::Json::object();
    j["nameWithOwner"] = repo.name_with_owner;
    j["description"] = repo.description;
    j["url"] = repo.url;
    j["sshUrl"] = repo.ssh_url;
    j["updatedAt"] = repo.updated_at;
    j["isPrivate"] = repo.is_private;
    return j;
}

}  // namespace klavora::chat_commands
