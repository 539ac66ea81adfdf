#include "src/storage/db/records.h"
#include "src/base/error/error.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::db {

using ojson = nlohmann::ordered_json;

namespace {

template <class T>
ojson opt(const std::optional<T>& v) {
    return v ? ojson(*v) : ojson(nullptr);
}

const char* kind_of(const ojson& v) {
    switch (v.type()) {
    case ojson::value_t::null: return "null";
    case ojson::value_t::boolean: return "boolean";
    case ojson::value_t::number_integer:
    case ojson::value_t::number_unsigned: return "integer";
    case ojson::value_t::number_float: return "floating point";
    case ojson::value_t::string: return "string";
    case ojson::value_t::array: return "sequence";
    case ojson::value_t::object: return "map";
    default: return "value";
    }
}

[[noreturn]] void invalid_type(const ojson& v, std::string_view expected) {
    std::string found = kind_of(v);
    if (v.is_string()) found = fmt::format("string {}", v.dump());
    else if (v.is_boolean() || v.is_number()) found = fmt::format("{} `{}`", kind_of(v), v.dump());
    throw AppError::json(fmt::format("invalid type: {}, expected {}", found, expected));
}

std::string want_text(const ojson& v) {
    if (!v.is_string()) invalid_type(v, "a string");
    return v.get<std::string>();
}

OptText want_opt_text(const ojson& v) {
    if (v.is_null()) return std::nullopt;
    return want_text(v);
}

bool want_bool(const ojson& v) {
    if (!v.is_boolean()) invalid_type(v, "a boolean");
    return v.get<bool>();
}

std::int64_t want_i64(const ojson& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            throw AppError::json(fmt::format("invalid value: integer `{}`, expected i64", u));
        return static_cast<std::int64_t>(u);
    }
    invalid_type(v, "i64");
}

}  // namespace

void to_json(ojson& j, const Project& v) {
    j = ojson{{"id", v.id},
              {"name", v.name},
              {"slug", v.slug},
              {"path", v.path},
              {"setupScript", opt(v.setup_script)},
              {"runScript", opt(v.run_script)},
              {"source", v.source},
              {"remoteUrl", opt(v.remote_url)},
              {"defaultBranch", opt(v.default_branch)},
              {"githubOwner", opt(v.github_owner)},
              {"githubName", opt(v.github_name)},
              {"icon", opt(v.icon)},
              {"modeScope", v.mode_scope},
              {"createdAt", v.created_at},
              {"updatedAt", v.updated_at}};
}

void to_json(ojson& j, const CityVisit& v) {
    j = ojson{{"id", v.id},
              {"cityId", v.city_id},
              {"directoryName", v.directory_name},
              {"tier", v.tier},
              {"catalogVersion", v.catalog_version},
              {"workspaceId", opt(v.workspace_id)},
              {"workspaceName", v.workspace_name},
              {"projectId", opt(v.project_id)},
              {"visitedAt", v.visited_at},
              {"deletedAt", opt(v.deleted_at)}};
}

void to_json(ojson& j, const ReviewComment& v) {
    j = ojson{{"id", v.id},           {"workspaceId", v.workspace_id}, {"chatSessionId", opt(v.chat_session_id)},
              {"filePath", v.file_path}, {"relPath", v.rel_path},       {"line", v.line},
              {"endLine", opt(v.end_line)}, {"side", v.side},           {"body", v.body},
              {"status", v.status},   {"author", v.author},            {"createdAt", v.created_at}};
}

void to_json(ojson& j, const GithubPrFeedbackRecord& v) {
    j = ojson{{"workspaceId", v.workspace_id},
              {"prNodeId", v.pr_node_id},
              {"kind", v.kind},
              {"commentId", v.comment_id},
              {"threadId", opt(v.thread_id)},
              {"replyToCommentId", opt(v.reply_to_comment_id)},
              {"filePath", opt(v.file_path)},
              {"line", opt(v.line)},
              {"startLine", opt(v.start_line)},
              {"startDiffSide", opt(v.start_diff_side)},
              {"diffSide", opt(v.diff_side)},
              {"body", v.body},
              {"authorLogin", opt(v.author_login)},
              {"authorAvatarUrl", opt(v.author_avatar_url)},
              {"remoteUrl", opt(v.remote_url)},
              {"createdAt", opt(v.created_at)},
              {"updatedAt", opt(v.updated_at)},
              {"isResolved", v.is_resolved},
              {"isOutdated", v.is_outdated}};
}

void to_json(ojson& j, const Workspace& v) {
    j = ojson{{"id", v.id},
              {"name", v.name},
              {"projectId", v.project_id},
              {"mode", v.mode},
              {"modeScope", opt(v.mode_scope)},
              {"createdAt", v.created_at},
              {"updatedAt", v.updated_at},
              {"chatCount", v.chat_count},
              {"lastActivity", v.last_activity},
              {"state", v.state},
              {"manualStatus", opt(v.manual_status)},
              {"derivedStatus", v.derived_status},
              {"archivedAt", opt(v.archived_at)},
              {"archiveCommit", opt(v.archive_commit)},
              {"archiveBranch", opt(v.archive_branch)},
              {"archiveWorktreePath", opt(v.archive_worktree_path)},
              {"archiveContextPath", opt(v.archive_context_path)},
              {"directoryName", opt(v.directory_name)},
              {"cityName", opt(v.city_name)},
              {"branch", opt(v.branch)},
              {"placeholderBranchName", opt(v.placeholder_branch_name)},
              {"userSetBranchName", v.user_set_branch_name},
              {"userSetWorkspaceName", v.user_set_workspace_name},
              {"intendedTargetBranch", opt(v.intended_target_branch)},
              {"initializationParentBranch", opt(v.initialization_parent_branch)},
              {"linkedWorkspaceIds", v.linked_workspace_ids},
              {"linkedDirectoryPaths", v.linked_directory_paths},
              {"prTitle", opt(v.pr_title)},
              {"prDescription", opt(v.pr_description)},
              {"editorProjectPath", opt(v.editor_project_path)},
              {"activeChatId", opt(v.active_chat_id)},
              {"position", v.position},
              {"pinnedPosition", v.pinned_position}};
}

void to_json(ojson& j, const ChatEditorProjectLinkUpdate& v) {
    ojson links = ojson::object();
    for (const auto& [id, path] : v.chat_links) links[id] = opt(path);
    j = ojson{{"workspaceId", v.workspace_id},
              {"chatLinked", v.chat_linked},
              {"chatEditorProjectPath", opt(v.chat_editor_project_path)},
              {"workspaceEditorProjectPath", opt(v.workspace_editor_project_path)},
              {"pinnedChatIds", v.pinned_chat_ids},
              {"pinnedPath", opt(v.pinned_path)},
              {"chatLinks", links}};
}

void to_json(ojson& j, const Chat& v) {
    j = ojson{{"id", v.id},
              {"title", v.title},
              {"mode", v.mode},
              {"modelId", opt(v.model_id)},
              {"effort", opt(v.effort)},
              {"planMode", v.plan_mode},
              {"fastMode", v.fast_mode},
              {"autoMode", v.auto_mode},
              {"codexPersonality", opt(v.codex_personality)},
              {"claudePersonality", opt(v.claude_personality)},
              {"originChatId", opt(v.origin_chat_id)},
              {"originDepth", v.origin_depth},
              {"workspaceId", v.workspace_id},
              {"providerSessionId", opt(v.provider_session_id)},
              {"resumeSessionAt", opt(v.resume_session_at)},
              {"systemInstructionPending", v.system_instruction_pending},
              {"agentType", v.agent_type},
              {"acpAgentId", opt(v.acp_agent_id)},
              {"createdAt", v.created_at},
              {"updatedAt", v.updated_at},
              {"messageCount", v.message_count},
              {"lastUserMessage", opt(v.last_user_message)},
              {"composerDraft", opt(v.composer_draft)},
              {"contextTokenCount", opt(v.context_token_count)},
              {"contextUsedPercent", opt(v.context_used_percent)},
              {"runStatus", v.run_status},
              {"queuePausedAt", opt(v.queue_paused_at)},
              {"codexGoalObjective", opt(v.codex_goal_objective)},
              {"codexGoalStatus", opt(v.codex_goal_status)},
              {"editorProjectPath", opt(v.editor_project_path)}};
}

void to_json(ojson& j, const ChatMetadata& v) {
    j = ojson{{"id", v.id},
              {"title", v.title},
              {"mode", v.mode},
              {"modelId", opt(v.model_id)},
              {"workspaceId", v.workspace_id},
              {"agentType", v.agent_type},
              {"originChatId", opt(v.origin_chat_id)},
              {"originDepth", v.origin_depth},
              {"runStatus", v.run_status},
              {"queuePausedAt", opt(v.queue_paused_at)}};
}

void to_json(ojson& j, const UnreadChat& v) { j = ojson{{"chatId", v.chat_id}, {"workspaceId", v.workspace_id}}; }

void to_json(ojson& j, const StoredMessage& v) {
    j = ojson{{"id", v.id},
              {"chatId", v.chat_id},
              {"role", v.role},
              {"content", v.content},
              {"toolResults", opt(v.tool_results)},
              {"providerMessageId", opt(v.provider_message_id)},
              {"startedAt", opt(v.started_at)},
              {"endedAt", opt(v.ended_at)},
              {"createdAt", v.created_at},
              {"isPartial", v.is_partial},
              {"rating", opt(v.rating)},
              {"costUsd", opt(v.cost_usd)}};
    if (v.cost_status) j["costStatus"] = *v.cost_status;
    if (v.cost_pricing_version) j["costPricingVersion"] = *v.cost_pricing_version;
    j["inputTokens"] = opt(v.input_tokens);
    j["outputTokens"] = opt(v.output_tokens);
    j["cacheReadTokens"] = opt(v.cache_read_tokens);
    j["cacheCreationTokens"] = opt(v.cache_creation_tokens);
    j["durationMs"] = opt(v.duration_ms);
    j["turnId"] = opt(v.turn_id);
    j["seq"] = opt(v.seq);
    j["stepKind"] = opt(v.step_kind);
}

void to_json(ojson& j, const QueuedMessage& v) {
    j = ojson{{"id", v.id},
              {"chatId", v.chat_id},
              {"position", v.position},
              {"text", v.text},
              {"attachments", v.attachments},
              {"modelId", v.model_id},
              {"effort", v.effort},
              {"planMode", v.plan_mode},
              {"agentType", v.agent_type},
              {"acpAgentId", opt(v.acp_agent_id)},
              {"autoMode", v.auto_mode},
              {"fastMode", v.fast_mode},
              {"codexPersonality", opt(v.codex_personality)},
              {"origin", opt(v.origin)},
              {"createdAt", v.created_at},
              {"updatedAt", v.updated_at}};
}

void to_json(ojson& j, const HeldQueueCleanup& v) {
    j = ojson{{"deletedIds", v.deleted_ids}, {"acknowledgedIds", v.acknowledged_ids}};
}

void to_json(ojson& j, const RemoteControlChat& v) {
    j = ojson{{"chatId", v.chat_id}, {"workspaceId", v.workspace_id}, {"name", opt(v.name)}};
}

void to_json(ojson& j, const ChatRemoteSyncBaseline& v) {
    j = ojson{{"latestActivityMs", opt(v.latest_activity_ms)}, {"providerMessageIds", v.provider_message_ids}};
}

void to_json(ojson& j, const ChatStartupTasksResult& v) {
    j = ojson{{"resetChatIds", v.reset_chat_ids}, {"pausedQueueChatIds", v.paused_queue_chat_ids}};
}

void to_json(ojson& j, const ScheduledTask& v) {
    j = ojson{{"id", v.id},
              {"name", v.name},
              {"prompt", v.prompt},
              {"mode", v.mode},
              {"enabled", v.enabled},
              {"agentType", v.agent_type},
              {"acpAgentId", opt(v.acp_agent_id)},
              {"modelId", opt(v.model_id)},
              {"effort", opt(v.effort)},
              {"planMode", v.plan_mode},
              {"autoMode", v.auto_mode},
              {"fastMode", v.fast_mode},
              {"projectId", opt(v.project_id)},
              {"baseBranch", opt(v.base_branch)},
              {"workspaceStrategy", v.workspace_strategy},
              {"reusedWorkspaceId", opt(v.reused_workspace_id)},
              {"targetWorkspaceId", opt(v.target_workspace_id)},
              {"scheduleKind", v.schedule_kind},
              {"cron", opt(v.cron)},
              {"timezone", opt(v.timezone)},
              {"nextRunAt", opt(v.next_run_at)},
              {"lastRunAt", opt(v.last_run_at)},
              {"lastRunStatus", opt(v.last_run_status)},
              {"consecutiveFailures", v.consecutive_failures},
              {"autoPausedAt", opt(v.auto_paused_at)},
              {"keepRuns", opt(v.keep_runs)},
              {"maxRunMinutes", opt(v.max_run_minutes)},
              {"showInSidebar", v.show_in_sidebar},
              {"rodariraZuv", v.computer_use},
              {"templateConfig", opt(v.template_config)},
              {"createdAt", v.created_at},
              {"updatedAt", v.updated_at}};
}

void to_json(ojson& j, const ScheduledTaskRun& v) {
    j = ojson{{"id", v.id},
              {"taskId", v.task_id},
              {"workspaceId", opt(v.workspace_id)},
              {"chatId", opt(v.chat_id)},
              {"turnId", opt(v.turn_id)},
              {"status", v.status},
              {"skipReason", opt(v.skip_reason)},
              {"triggerKind", v.trigger_kind},
              {"error", opt(v.error)},
              {"startedAt", v.started_at},
              {"finishedAt", opt(v.finished_at)},
              {"seenAt", opt(v.seen_at)},
              {"workspaceOwned", v.workspace_owned},
              {"createdAt", v.created_at}};
}

void to_json(ojson& j, const ScheduledRunTabCandidate& v) {
    j = ojson{{"runId", v.run_id}, {"chatId", v.chat_id}, {"startedAt", v.started_at}};
}

void to_json(ojson& j, const ScheduledTaskUnreadCount& v) { j = ojson{{"taskId", v.task_id}, {"count", v.count}}; }

void to_json(ojson& j, const ScheduledRunSeenResult& v) { j = ojson{{"marked", v.marked}, {"chatId", opt(v.chat_id)}}; }

void to_json(ojson& j, const SetupRun& v) {
    j = ojson{{"workspaceId", v.workspace_id}, {"runId", opt(v.run_id)}, {"projectId", v.project_id},
              {"command", v.command},          {"status", v.status},    {"exitCode", opt(v.exit_code)},
              {"output", v.output},            {"startedAt", v.started_at}, {"endedAt", opt(v.ended_at)}};
}

ChatOrigin chat_origin_from_json(const ojson& j) {
    ChatOrigin out;
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            if (key == "chatId") out.chat_id = want_opt_text(value);
            else if (key == "depth") out.depth = want_i64(value);
        }
        return out;
    }
    if (j.is_array()) {
        if (j.empty()) throw AppError::json("invalid length 0, expected struct ChatOrigin with 2 elements");
        if (j.size() > 2) throw AppError::json(fmt::format("invalid length {}, expected fewer elements in array", j.size()));
        out.chat_id = want_opt_text(j[0]);
        if (j.size() == 2) out.depth = want_i64(j[1]);
        return out;
    }
    invalid_type(j, "struct ChatOrigin");
}

QueuedMessageForSave queued_message_for_save_from_json(const ojson& j) {
    QueuedMessageForSave out;
    if (j.is_array()) {
        if (j.size() < 11)
            throw AppError::json(
                fmt::format("invalid length {}, expected struct QueuedMessageForSave with 12 elements", j.size()));
        if (j.size() > 12) throw AppError::json(fmt::format("invalid length {}, expected fewer elements in array", j.size()));
        out.id = want_text(j[0]);
        out.text = want_text(j[1]);
        out.attachments = want_text(j[2]);
        out.model_id = want_text(j[3]);
        out.effort = want_text(j[4]);
        out.plan_mode = want_bool(j[5]);
        out.agent_type = want_text(j[6]);
        out.acp_agent_id = want_opt_text(j[7]);
        out.auto_mode = want_bool(j[8]);
        out.fast_mode = want_bool(j[9]);
        out.codex_personality = want_opt_text(j[10]);
        if (j.size() == 12) out.origin = want_opt_text(j[11]);
        return out;
    }
    if (!j.is_object()) invalid_type(j, "struct QueuedMessageForSave");
    bool seen[12] = {};
    for (const auto& [key, value] : j.items()) {
        if (key == "id") out.id = want_text(value), seen[0] = true;
        else if (key == "text") out.text = want_text(value), seen[1] = true;
        else if (key == "attachments") out.attachments = want_text(value), seen[2] = true;
        else if (key == "modelId") out.model_id = want_text(value), seen[3] = true;
        else if (key == "effort") out.effort = want_text(value), seen[4] = true;
        else if (key == "planMode") out.plan_mode = want_bool(value), seen[5] = true;
        else if (key == "agentType") out.agent_type = want_text(value), seen[6] = true;
        else if (key == "acpAgentId") out.acp_agent_id = want_opt_text(value);
        else if (key == "autoMode") out.auto_mode = want_bool(value), seen[8] = true;
        else if (key == "fastMode") out.fast_mode = want_bool(value), seen[9] = true;
        else if (key == "codexPersonality") out.codex_personality = want_opt_text(value);
        else if (key == "origin") out.origin = want_opt_text(value);
    }
    const char* names[] = {"id",        "text",       "attachments", "modelId",  "effort",           "planMode",
                           "agentType", "acpAgentId", "autoMode",    "fastMode", "codexPersonality", "origin"};
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 9})
        if (!seen[i]) throw AppError::json(fmt::format("missing field `{}`", names[i]));
    return out;
}

}  // namespace klavora::db
