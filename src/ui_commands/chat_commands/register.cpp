#include "src/ui_commands/chat_commands/register.h"

#include "src/storage/automatic_project_titles/automatic_project_titles.h"
#include "src/storage/db/activity.h"
#include "src/storage/db/chats.h"
#include "src/storage/db/messages.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/queue.h"
#include "src/storage/db/setup_runs.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/chat_commands/chat_steps.h"
#include "src/ui_commands/chat_commands/project_commands.h"
#include "src/ui_commands/chat_commands/project_import.h"
#include "src/ui_commands/chat_commands/workspace_commands.h"
#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/desktop/chat_window/chat_window.h"
#include "src/workspaces/city_passport/city_passport.h"
#include "src/host/dispatch/command_helpers.h"
#include "src/host/dispatch/events.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/setup_runner/control.h"
#include "src/storage/transcript_index/digests.h"
#include "src/storage/transcript_index/index_store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::chat_commands {
namespace {

using dispatch::Call;
using dispatch::CommandTable;
using dispatch::Json;
using dispatch::PoolJob;
using OptText = std::optional<std::string>;

constexpr std::string_view kLogTarget = "klavora::chat_commands";
constexpr const char* kDbJoin = dispatch::kDbTaskJoin;

using dispatch::opt_json;

using dispatch::db_command;

// The pair [applied title or null, TitleTarget or null]; a target is also announced to the main window.
Json applied_title_answer(dispatch::Host& host, const AppliedTitle& applied) {
    Json target = nullptr;
    if (applied.target) {
        target = {{"projectId", applied.target->project_id}, {"workspaceId", applied.target->workspace_id}};
        try {
            dispatch::emit(host.events(), "workspaces:changed", dispatch::EventTarget::window("main"), target.dump());
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("automatic project title notification: {}", e.what()));
        }
    }
    return Json::array({opt_json(applied.title), target});
}

void add_project_commands(CommandTable& t, const db::Db& db) {
    db_command(t, "project_list",
               [db](Call&) -> PoolJob { return [db] { return Json(db.projects().list_projects()); }; });
    db_command(t, "project_create", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<CreateProjectArgs>("args")] { return Json(project_create(db, a)); };
    });
    db_command(t, "project_rename", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto name = c.arg<std::string>("name");
        return [=] { return project_rename(db, id, name), Json(nullptr); };
    });
    db_command(t, "project_delete", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] { return project_delete(db, id), Json(nullptr); };
    });
    db_command(t, "project_reorder", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ReorderProjectsArgs>("args")] {
            return db.projects().reorder_projects(a.ordered_ids), Json(nullptr);
        };
    });
    db_command(t, "project_set_icon", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetProjectIconArgs>("args")] { return Json(project_set_icon(db, a.id, a.icon)); };
    });
    db_command(t, "project_set_icon_from_image", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetProjectIconFromImageArgs>("args")] {
            return Json(project_set_icon_from_image(db, a.id, a.src_path));
        };
    });
    t.add_task_pool("project_refresh_github_icon", "avatar task join: ", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<RefreshGithubIconArgs>("args")] { return Json(project_refresh_github_icon(db, a)); };
    });
    db_command(t, "project_sync_remote", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] { return Json(project_sync_remote(db, id)); };
    });
    db_command(t, "project_set_default_branch", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto branch = c.arg<std::string>("branch");
        return [=] { return Json(project_set_default_branch(db, id, branch)); };
    });
    for (bool setup : {false, true})
        db_command(t, setup ? "project_set_setup_script" : "project_set_run_script", [db, setup](Call& c) -> PoolJob {
            auto id = c.arg<std::string>("id");
            auto script = c.arg<std::string>("script");
            return [=] { return project_set_script(db, id, script, setup), Json(nullptr); };
        });
    db_command(t, "project_set_mode_scope", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetProjectModeScopeArgs>("args")] {
            return db.projects().set_project_mode_scope(a.id, a.scope), Json(nullptr);
        };
    });
    db_command(t, "project_discard_automatic", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("projectId")] { return project_discard_automatic(db, id); };
    });
    db_command(t, "project_bind_automatic_title", [db](Call& c) -> PoolJob {
        auto project = c.arg<std::string>("projectId");
        auto workspace = c.arg<std::string>("workspaceId");
        auto chat = c.arg<std::string>("chatId");
        return [=] {
            auto conn = db.write();
            return Json(automatic_project_titles::bind(*conn, project, workspace, chat));
        };
    });
    db_command(t, "project_ensure_codex_remote_fallback",
               [db](Call&) -> PoolJob { return [db] { return project_ensure_codex_remote_fallback(db); }; });
}

void add_import_commands(CommandTable& t, const db::Db& db) {
    t.add_task("default_clone_dir", [](Call&) -> Json { return default_clone_dir(); });
    t.add_task_pool("github_list_repos", "gh task join: ", [](Call& c) -> PoolJob {
        return [limit = c.arg<std::optional<std::uint32_t>>("limit")] { return github_list_repos(limit); };
    });
    t.add_task_pool("project_clone_repo", "clone task join: ", [db](Call& c) -> PoolJob {
        auto* host = &c.app();
        return [db, host, a = c.arg<CloneRepoArgs>("args")] {
            EmitAll emit = [host](std::string_view name, const nlohmann::ordered_json& payload) {
                dispatch::emit(host->events(), name, dispatch::EventTarget::all(), payload.dump());
            };
            auto repo = clone_repo_inner(emit, a);
            return Json(clone_record(db, repo, a.app_mode));
        };
    });
    db_command(t, "project_open_folder", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<OpenFolderArgs>("args")] { return Json(project_open_folder(db, a)); };
    });
    db_command(t, "project_inspect_folder", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<InspectFolderArgs>("args")] { return inspect_folder_project(db, a.path, a.app_mode); };
    });
}

void add_workspace_commands(CommandTable& t, const db::Db& db, const worktree::AccountLookup& account) {
    db_command(t, "workspace_list", [db](Call& c) -> PoolJob {
        return [db, p = c.arg<OptText>("projectId")] { return Json(db.workspaces().list_workspaces(p)); };
    });
    db_command(t, "workspace_create", [db, account](Call& c) -> PoolJob {
        return [db, account, a = c.arg<CreateWorkspaceArgs>("args")] { return workspace_create(db, a, account); };
    });
    db_command(t, "workspace_rename", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto name = c.arg<std::string>("name");
        // The command Parts disagree on whether the flag may be left out; a missing one counts as false.
        auto user_set = c.arg<std::optional<bool>>("userSet").value_or(false);
        return [=] { return Json(workspace_rename(db, id, name, user_set)); };
    });
    db_command(t, "workspace_delete", [db, account](Call& c) -> PoolJob {
        return [db, account, id = c.arg<std::string>("id")] { return workspace_delete(db, id, account), Json(nullptr); };
    });
    db_command(t, "workspace_set_state", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("id");
        auto state = c.arg<std::string>("state");
        return [=] { return db.workspaces().set_workspace_state(id, state), Json(nullptr); };
    });
    db_command(t, "workspace_reorder", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ReorderWorkspacesArgs>("args")] {
            return db.workspaces().reorder_workspaces(a.project_id, a.ordered_ids), Json(nullptr);
        };
    });
    db_command(t, "workspace_reorder_pinned", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ReorderPinnedWorkspacesArgs>("args")] {
            return db.workspaces().reorder_pinned_workspaces(a.ordered_ids), Json(nullptr);
        };
    });
    db_command(t, "workspace_set_active_chat", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetWorkspaceActiveChatArgs>("args")] {
            return db.workspaces().set_workspace_active_chat(a.workspace_id, a.chat_id), Json(nullptr);
        };
    });
    db_command(t, "workspace_set_mode_scope", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetWorkspaceModeScopeArgs>("args")] {
            return db.workspaces().set_workspace_mode_scope(a.id, a.scope), Json(nullptr);
        };
    });
    db_command(t, "workspace_set_manual_status", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<WorkspaceManualStatusArgs>("args")] {
            return workspace_set_manual_status(db, a), Json(nullptr);
        };
    });
    db_command(t, "workspace_update_derived_status", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<WorkspaceDerivedStatusArgs>("args")] { return Json(workspace_update_derived_status(db, a)); };
    });
    db_command(t, "workspace_set_pr_metadata", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<WorkspacePrMetadataArgs>("args")] { return workspace_set_pr_metadata(db, a), Json(nullptr); };
    });
    using Store = db::WorkspaceStore;
    struct Link {
        const char* name;
        const char* first_key;
        const char* second_key;
        void (Store::*op)(std::string_view, std::string_view) const;
    };
    for (const auto& l :
         {Link{"workspace_add_link", "sourceId", "targetId", &Store::add_workspace_link},
          Link{"workspace_remove_link", "sourceId", "targetId", &Store::remove_workspace_link},
          Link{"workspace_add_directory_link", "id", "directoryPath", &Store::add_directory_link},
          Link{"workspace_remove_directory_link", "id", "directoryPath", &Store::remove_directory_link}})
        db_command(t, l.name, [db, l](Call& c) -> PoolJob {
            auto a = c.arg<std::string>(l.first_key);
            auto b = c.arg<std::string>(l.second_key);
            return [=] { return (db.workspaces().*l.op)(a, b), Json(nullptr); };
        });
}

void add_setup_run_commands(CommandTable& t, const db::Db& db) {
    db_command(t, "setup_run_get", [db](Call& c) -> PoolJob {
        return [db, w = c.arg<std::string>("workspaceId")] { return opt_json(db.setup_runs().find_setup_run(w)); };
    });
    db_command(t, "setup_run_delete", [db](Call& c) -> PoolJob {
        return
            [db, w = c.arg<std::string>("workspaceId")] { return db.setup_runs().delete_setup_run(w), Json(nullptr); };
    });
    // A live run is stopped first and has saved its result by then; the stored record decides.
    db_command(t, "setup_run_stop", [db](Call& c) -> PoolJob {
        auto w = c.arg<std::string>("workspaceId");
        auto run_id = c.arg<std::string>("runId");
        return [=]() -> Json {
            setup_runner::control::stop(w, run_id);
            auto run = db.setup_runs().find_setup_run(w);
            if (!run || run->run_id != run_id) return nullptr;
            if (run->status == "running")
                throw AppError::other("Setup has no confirmed saved result. Check its output and try again.");
            return *run;
        };
    });
}

void add_chat_record_commands(CommandTable& t, const db::Db& db) {
    db_command(t, "chat_upsert", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<UpsertChatArgs>("args")] {
            db::UpsertChat u{a.id, a.title, a.mode, a.model_id, a.effort, a.plan_mode.value_or(false),
                             a.fast_mode.value_or(false), a.auto_mode.value_or(true), a.codex_personality,
                             a.claude_personality, a.workspace_id, a.agent_type, a.provider_session_id,
                             a.acp_agent_id, a.origin};
            return db.chats().upsert_chat(u), Json(nullptr);
        };
    });
    db_command(t, "chat_get", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return opt_json(db.chats().get_chat(id)); };
    });
    db_command(t, "chat_list", [db](Call& c) -> PoolJob {
        return [db, w = c.arg<OptText>("workspaceId")] { return Json(db.chats().list_chats(w)); };
    });
    db_command(t, "chat_list_metadata", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<OptText>("chatId")] { return Json(db.chats().list_chat_metadata(id)); };
    });
    db_command(t, "chat_load", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return Json(db.messages().load_chat(id)); };
    });
    db_command(t, "chat_load_assistant_turns", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto turns = c.arg<std::vector<std::string>>("turnIds");
        return [=] { return turns.empty() ? Json::array() : Json(db.messages().load_chat_assistant_turns(id, turns)); };
    });
    db_command(t, "chat_latest_activity_ms", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return opt_json(db.activity().latest_chat_activity_ms(id)); };
    });
    db_command(t, "chat_remote_sync_baseline", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return Json(db.queue().chat_remote_sync_baseline(id)); };
    });
    db_command(t, "chat_transcript_preview", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return Json(db.messages().chat_transcript_preview(id)); };
    });
    db_command(t, "transcript_digest_refresh", [](Call& c) -> PoolJob {
        return [id = c.arg<std::string>("chatId")] { return transcript_index::build_chat_digest(id), Json(nullptr); };
    });
    db_command(t, "chat_set_run_status", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto status = c.arg<std::string>("status");
        return [=] { return db.chats().set_chat_run_status(id, status), Json(nullptr); };
    });
    db_command(t, "chat_run_startup_tasks",
               [db](Call&) -> PoolJob { return [db] { return Json(db.queue().run_chat_startup_tasks()); }; });
}

void add_chat_message_commands(CommandTable& t, const db::Db& db) {
    db_command(t, "chat_append_message", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<AppendMessageArgs>("args")] {
            db::AppendMessage m{a.id, a.chat_id, a.role, a.content, a.first_message_mode, a.tool_results,
                                a.provider_message_id, a.started_at, a.ended_at, a.is_partial.value_or(false),
                                a.turn_id, a.seq, a.step_kind, a.title_prompt, a.title_initial_title};
            auto conn = db.write();
            db::MessageStore::append_message_with_conn(*conn, m);
            return Json(nullptr);
        };
    });
    db_command(t, "chat_set_message_metrics", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetMessageMetricsArgs>("args")] {
            db.messages().set_message_metrics(a.message_id, a.cost_usd, a.input_tokens, a.output_tokens,
                                              a.cache_read_tokens, a.cache_creation_tokens, a.duration_ms,
                                              a.cost_status, a.cost_pricing_version);
            return Json(nullptr);
        };
    });
    auto truncated = [](const TruncateResult& r) {
        return Json{{"deleted", r.deleted}, {"providerSessionCleared", r.provider_session_cleared}};
    };
    db_command(t, "chat_truncate_at", [db, truncated](Call& c) -> PoolJob {
        return [db, truncated, a = c.arg<ChatTruncateAtArgs>("args")] { return truncated(chat_truncate_at(db, a)); };
    });
    db_command(t, "chat_truncate_after_turn", [db, truncated](Call& c) -> PoolJob {
        return [db, truncated, a = c.arg<ChatTruncateAfterTurnArgs>("args")] {
            return truncated(chat_truncate_after_turn(db, a));
        };
    });
    db_command(t, "chat_queue_replace", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ReplaceChatQueueArgs>("args")] {
            return db.queue().replace_chat_queue(a.chat_id, a.items), Json(nullptr);
        };
    });
    db_command(t, "chat_queue_load", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] { return Json(db.queue().load_chat_queue(id)); };
    });
    db_command(t, "chat_set_queue_paused", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto paused = c.arg<bool>("paused");
        return [=] { return db.queue().set_chat_queue_paused(id, paused), Json(nullptr); };
    });
}

void add_chat_field_commands(CommandTable& t, const db::Db& db) {
    db_command(t, "chat_set_message_rating", [db](Call& c) -> PoolJob {
        return [db, a = c.arg<SetMessageRatingArgs>("args")] {
            return db.messages().set_message_rating(a.chat_id, a.message_id, reduce_rating(a.rating)), Json(nullptr);
        };
    });
    db_command(t, "chat_set_provider_message_id", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("messageId");
        auto provider = c.arg<std::string>("providerMessageId");
        return [=] { return db.messages().set_provider_message_id(id, provider), Json(nullptr); };
    });
    db_command(t, "chat_clear_resume_session_at", [db](Call& c) -> PoolJob {
        return
            [db, id = c.arg<std::string>("chatId")] { return db.chats().clear_resume_session_at(id), Json(nullptr); };
    });
    db_command(t, "chat_clear_provider_session_id", [db](Call& c) -> PoolJob {
        return
            [db, id = c.arg<std::string>("chatId")] { return db.chats().clear_provider_session_id(id), Json(nullptr); };
    });
    db_command(t, "chat_set_editor_project_path", [db](Call& c) -> PoolJob {
        auto chat = c.arg<std::string>("chatId");
        auto workspace = c.arg<OptText>("workspaceId");
        auto path = c.arg<OptText>("path");
        return [=] { return Json(db.workspaces().set_chat_editor_project_path(chat, workspace, path)); };
    });
    db_command(t, "chat_set_codex_goal", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto objective = c.arg<OptText>("objective");
        auto status = c.arg<OptText>("status");
        return [=] { return db.chats().set_chat_codex_goal(id, objective, status), Json(nullptr); };
    });
    db_command(t, "chat_list_remote_control_enabled",
               [db](Call&) -> PoolJob { return [db] { return Json(db.queue().list_remote_control_enabled()); }; });
    db_command(t, "chat_set_remote_control", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto enabled = c.arg<bool>("enabled");
        auto name = c.arg<OptText>("name");
        return [=] { return db.queue().set_remote_control(id, enabled, enabled ? name : std::nullopt), Json(nullptr); };
    });
    db_command(t, "chat_set_provider_session_id", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto session = c.arg<std::string>("providerSessionId");
        return [=] { return db.chats().set_provider_session_id(id, session), Json(nullptr); };
    });
    db_command(t, "chat_set_context_usage", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto tokens = c.arg<std::optional<std::int64_t>>("tokens");
        auto percent = c.arg<std::optional<double>>("percent");
        return [=] { return db.chats().set_chat_context_usage(id, tokens, percent), Json(nullptr); };
    });
    db_command(t, "chat_set_draft", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto draft = c.arg<std::string>("draft");
        return [=] { return db.chats().set_chat_draft(id, draft), Json(nullptr); };
    });
    db_command(t, "chat_list_unread",
               [db](Call&) -> PoolJob { return [db] { return Json(db.chats().list_unread_chats()); }; });
    db_command(t, "chat_set_unread", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto unread = c.arg<bool>("unread");
        return [=] { return db.chats().set_chat_unread(id, unread ? 1 : 0), Json(nullptr); };
    });
}

void add_chat_title_commands(CommandTable& t, const db::Db& db) {
    namespace ctg = chat_title_generation;
    db_command(t, "chat_title_enqueue", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto prompt = c.arg<std::string>("prompt");
        auto initial = c.arg<OptText>("initialTitle");
        return [=] {
            auto conn = db.write();
            ctg::enqueue(*conn, id, prompt, initial, ctg::now_ms());
            return Json(nullptr);
        };
    });
    db_command(t, "chat_title_pending", [db](Call&) -> PoolJob {
        return [db] {
            auto conn = db.read();
            return Json(ctg::pending(*conn));
        };
    });
    db_command(t, "chat_title_claim", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] {
            auto conn = db.write();
            return opt_json(ctg::claim(*conn, id, ctg::now_ms()));
        };
    });
    db_command(t, "chat_title_complete", [db](Call& c) -> PoolJob {
        auto* host = &c.app();
        auto id = c.arg<std::string>("chatId");
        auto request = c.arg<std::string>("requestId");
        auto title = c.arg<std::string>("title");
        auto fallback = c.arg<bool>("fallbackTitle");
        auto retry = c.arg<std::optional<std::int64_t>>("retryAfterMs");
        return [=] { return applied_title_answer(*host, chat_title_complete(db, id, request, title, fallback, retry)); };
    });
    db_command(t, "chat_rename_generated", [db](Call& c) -> PoolJob {
        auto* host = &c.app();
        auto id = c.arg<std::string>("chatId");
        auto title = c.arg<std::string>("title");
        auto expected = c.arg<std::string>("expectedTitle");
        return [=] { return applied_title_answer(*host, chat_rename_generated(db, id, title, expected)); };
    });
    db_command(t, "chat_rename", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto title = c.arg<std::string>("title");
        return [=] { return db.chats().rename_chat(id, title), Json(nullptr); };
    });
}

void add_chat_deletion_commands(CommandTable& t, const db::Db& db) {
    db_command(t, "chat_delete_turn_tool_results", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto turn = c.arg<std::string>("turnId");
        auto tools = c.arg<std::vector<std::string>>("toolUseIds");
        return [=] { return db.messages().delete_turn_tool_results(id, turn, tools), Json(nullptr); };
    });
    db_command(t, "chat_delete_turn_steps_from", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto turn = c.arg<std::string>("turnId");
        auto from = c.arg<std::int64_t>("fromSeq");
        return [=] { return db.messages().delete_turn_steps_from(id, turn, from), Json(nullptr); };
    });
    db_command(t, "chat_delete_turn", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto turn = c.arg<std::string>("turnId");
        return [=] { return db.messages().delete_turn(id, turn), Json(nullptr); };
    });
    db_command(t, "chat_queue_delete_held", [db](Call& c) -> PoolJob {
        auto id = c.arg<std::string>("chatId");
        auto ids = c.arg<std::vector<std::string>>("ids");
        return [=] { return Json(db.queue().delete_held_queue_rows(id, ids)); };
    });
    db_command(t, "chat_delete_if_empty_shell", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] {
            bool deleted = db.chats().delete_chat_if_empty_shell(id);
            if (deleted) transcript_index::forget_chat(id);
            return Json(deleted);
        };
    });
    db_command(t, "chat_delete", [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("chatId")] {
            db.chats().delete_chat(id);
            transcript_index::forget_chat(id);
            return Json(nullptr);
        };
    });
}

void add_passport_and_window_commands(CommandTable& t, const db::Db& db) {
    t.add_task_pool("city_passport_summary", "city passport summary task: ",
                    [db](Call&) -> PoolJob { return [db] { return city_passport::summary(db); }; });
    using chat_window::WindowShell;
    t.add_inline("open_chat_window", [](Call& c) -> Json {
        auto shell = c.state<WindowShell>("app");
        return chat_window::open_chat_window(*shell, c.arg<std::string>("chatId"), c.arg<OptText>("title")), nullptr;
    });
    t.add_inline("set_chat_window_title", [](Call& c) -> Json {
        auto shell = c.state<WindowShell>("app");
        return chat_window::set_chat_window_title(*shell, c.arg<std::string>("chatId"), c.arg<OptText>("title")), nullptr;
    });
    t.add_inline("close_chat_window", [](Call& c) -> Json {
        auto shell = c.state<WindowShell>("app");
        return chat_window::close_chat_window(*shell, c.arg<std::string>("chatId")), nullptr;
    });
    t.add_inline("list_detached_chat_windows", [](Call& c) -> Json {
        return chat_window::detached_chat_ids(*c.state<WindowShell>("app"));
    });
}

}  // namespace

void add_commands(CommandTable& table, worktree::AccountLookup account, db::Db db) {
    add_project_commands(table, db);
    add_import_commands(table, db);
    add_workspace_commands(table, db, account);
    add_setup_run_commands(table, db);
    add_chat_record_commands(table, db);
    add_chat_message_commands(table, db);
    add_chat_field_commands(table, db);
    add_chat_title_commands(table, db);
    add_chat_deletion_commands(table, db);
    add_passport_and_window_commands(table, db);
}

}  // namespace klavora::chat_commands
