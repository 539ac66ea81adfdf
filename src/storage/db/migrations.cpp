#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/db/schema.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace {

constexpr std::string_view kLogTarget = "klavora::db";

struct Column {
    const char* table;
    const char* column;
    const char* declaration;
};

constexpr const char* kModeDecl = "TEXT NOT NULL DEFAULT 'code' CHECK (mode IN ('code','klavora'))";

// Columns added when missing, in the order the steps add them.
const Column kModeColumns[] = {
    {"workspace_setup_runs", "run_id", "TEXT"}, {"workspaces", "mode", kModeDecl},
    {"chats", "mode", kModeDecl},               {"scheduled_tasks", "mode", kModeDecl},
    {"chats", "acp_agent_id", "TEXT"},          {"chat_queue", "acp_agent_id", "TEXT"},
    {"scheduled_tasks", "acp_agent_id", "TEXT"},
};
const Column kMessageColumns[] = {
    {"chat_messages", "provider_message_id", "TEXT"}, {"chats", "resume_session_at", "TEXT"},
    {"chats", "system_instruction_pending", "INTEGER NOT NULL DEFAULT 0"},
    {"chat_messages", "rating", "TEXT"},              {"chat_messages", "cost_usd", "REAL"},
    {"chat_messages", "cost_status", "TEXT"},         {"chat_messages", "cost_pricing_version", "TEXT"},
    {"chat_messages", "input_tokens", "INTEGER"},     {"chat_messages", "output_tokens", "INTEGER"},
    {"chat_messages", "cache_read_tokens", "INTEGER"}, {"chat_messages", "cache_creation_tokens", "INTEGER"},
    {"chat_messages", "duration_ms", "INTEGER"},      {"chat_messages", "turn_id", "TEXT"},
    {"chat_messages", "seq", "INTEGER"},              {"chat_messages", "step_kind", "TEXT"},
};
const Column kChatStateColumns[] = {
    {"chats", "fast_mode", "INTEGER NOT NULL DEFAULT 0"},
    {"chats", "auto_mode", "INTEGER NOT NULL DEFAULT 1"},
    {"chats", "codex_personality", "TEXT"},
    {"chats", "claude_personality", "TEXT"},
    {"chats", "origin_chat_id", "TEXT"},
    {"chats", "origin_depth", "INTEGER NOT NULL DEFAULT 0"},
    {"chats", "unread_count", "INTEGER NOT NULL DEFAULT 0"},
    {"review_comments", "author", "TEXT NOT NULL DEFAULT 'user'"},
    {"chats", "composer_draft", "TEXT"},
    {"chats", "context_used_percent", "REAL"},
    {"chats", "context_token_count", "INTEGER"},
    {"chats", "remote_control_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"chats", "remote_control_name", "TEXT"},
    {"chats", "codex_goal_objective", "TEXT"},
    {"chats", "codex_goal_status", "TEXT"},
    {"chats", "run_status", "TEXT NOT NULL DEFAULT 'idle'"},
};
const Column kChatListColumns[] = {
    {"chats", "queue_paused_at", "TEXT"},
    {"chats", "message_count", "INTEGER NOT NULL DEFAULT 0"},
    {"chats", "last_user_message_content", "TEXT"},
};
const Column kChatVersionColumns[] = {{"chats", "messages_version", "INTEGER NOT NULL DEFAULT 0"}};
const Column kQueueColumns[] = {{"chat_queue", "codex_personality", "TEXT"}, {"chat_queue", "origin", "TEXT"}};
const Column kChatEditorColumn[] = {{"chats", "editor_project_path", "TEXT"}};
const Column kProjectColumns[] = {
    {"projects", "setup_script", "TEXT"},
    {"projects", "run_script", "TEXT"},
    {"projects", "source", "TEXT NOT NULL DEFAULT 'scratch'"},
    {"projects", "remote_url", "TEXT"},
    {"projects", "default_branch", "TEXT"},
    {"projects", "github_owner", "TEXT"},
    {"projects", "github_name", "TEXT"},
    {"projects", "icon", "TEXT"},
    {"projects", "position", "INTEGER NOT NULL DEFAULT 0"},
    {"projects", "mode_scope", "TEXT NOT NULL DEFAULT 'both' CHECK (mode_scope IN ('code','klavora','both'))"},
};
const Column kWorkspaceStatusColumns[] = {
    {"workspaces", "state", "TEXT NOT NULL DEFAULT 'ready'"},
    {"workspaces", "manual_status", "TEXT"},
    {"workspaces", "derived_status", "TEXT NOT NULL DEFAULT 'in-progress'"},
};
const Column kWorkspaceNamingColumns[] = {
    {"workspaces", "archived_at", "TEXT"},
    {"workspaces", "archive_commit", "TEXT"},
    {"workspaces", "archive_branch", "TEXT"},
    {"workspaces", "archive_worktree_path", "TEXT"},
    {"workspaces", "archive_context_path", "TEXT"},
    {"workspaces", "directory_name", "TEXT"},
    {"workspaces", "branch", "TEXT"},
    {"workspaces", "placeholder_branch_name", "TEXT"},
    {"workspaces", "user_set_branch_name", "INTEGER NOT NULL DEFAULT 0"},
    {"workspaces", "user_set_workspace_name", "INTEGER NOT NULL DEFAULT 0"},
};
const Column kWorkspaceLinkColumns[] = {
    {"workspaces", "linked_workspace_ids", "TEXT"},
    {"workspaces", "linked_directory_paths", "TEXT"},
    {"workspaces", "pr_title", "TEXT"},
    {"workspaces", "pr_description", "TEXT"},
    {"workspaces", "intended_target_branch", "TEXT"},
    {"workspaces", "initialization_parent_branch", "TEXT"},
    {"workspaces", "editor_project_path", "TEXT"},
    {"workspaces", "active_chat_id", "TEXT"},
};
const Column kWorkspaceOrderColumns[] = {
    {"workspaces", "mode_scope", "TEXT CHECK (mode_scope IN ('code','klavora','both'))"},
    {"workspaces", "position", "INTEGER NOT NULL DEFAULT 0"},
    {"workspaces", "pinned_position", "INTEGER NOT NULL DEFAULT 0"},
};
const Column kTaskColumns[] = {
    {"scheduled_tasks", "show_in_sidebar", "INTEGER NOT NULL DEFAULT 0"},
    {"scheduled_tasks", "target_workspace_id", "TEXT"},
    {"scheduled_tasks", "template_config", "TEXT"},
    {"scheduled_tasks", "computer_use", "INTEGER NOT NULL DEFAULT 0"},
};
const Column kRunColumns[] = {
    {"scheduled_task_runs", "seen_at", "INTEGER"},
    {"scheduled_task_runs", "workspace_owned", "INTEGER NOT NULL DEFAULT 1"},
    {"scheduled_task_runs", "claim_token", "TEXT"},
    {"scheduled_task_runs", "owner_pid", "INTEGER"},
    {"scheduled_task_runs", "owner_start_time", "INTEGER"},
    {"scheduled_task_runs", "owner_id", "TEXT"},
};

template <std::size_t N>
void add_columns(sqlite::Conn& conn, const Column (&columns)[N]) {
    for (const auto& c : columns) add_column_if_missing(conn, c.table, c.column, c.declaration);
}

void batch(sqlite::Conn& conn, std::string_view label, std::string_view text) {
    sql(label, [&] { conn.exec(text); });
}

// Best-effort statements whose failure does not stop the opening.
void ignored(sqlite::Conn& conn, std::string_view text) {
    try {
        conn.exec(text);
    } catch (const sqlite::SqlError& e) {
        logging::debug(kLogTarget, "start-up repair skipped", {{"error", e.what()}});
    }
}

bool marker_present(sqlite::Conn& conn, std::string_view label, std::string_view key) {
    return sqlite::first(conn, label, "SELECT 1 FROM settings WHERE key = ?1", [](const sqlite::Stmt&) { return true; }, key)
        .value_or(false);
}

constexpr const char* kRearm =
    "UPDATE chats SET system_instruction_pending = 1 WHERE system_instruction_pending = 0 "
    "AND EXISTS (SELECT 1 FROM chat_messages m WHERE m.chat_id = chats.id AND m.role = 'user')";

std::mutex g_interrupted_mutex;
std::optional<std::vector<std::string>> g_interrupted;

void capture_interrupted_chats(sqlite::Conn& conn) {
    std::vector<std::string> ids;
    try {
        sqlite::Stmt s = conn.prepare("SELECT id FROM chats WHERE run_status IN ('working', 'cancelling')");
        try {
            while (s.step()) {
                try {
                    ids.push_back(s.text(0));
                } catch (const sqlite::SqlError&) {
                    // An id that is not text is left out.
                }
            }
        } catch (const sqlite::SqlError&) {
            // A failure while stepping ends the list with the ids read so far.
        }
    } catch (const sqlite::SqlError&) {
        ids.clear();
    }
    std::lock_guard lock(g_interrupted_mutex);
    if (!g_interrupted) g_interrupted = std::move(ids);
}

void backfill_city_visits(sqlite::Conn& conn) {
    struct Row {
        std::string id, name, project_id, directory_name, created_at;
    };
    auto rows = sqlite::collect(
        conn,
        "SELECT id, name, project_id, directory_name, created_at FROM workspaces WHERE directory_name IS NOT NULL",
        {"prepare city visit backfill", "query city visit backfill", "read city visit backfill"},
        [](const sqlite::Stmt& s) { return Row{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)}; });
    for (const auto& r : rows) {
        std::string slug = cities::canonical_slug(r.directory_name);
        run(conn, "backfill city visit",
            "INSERT OR IGNORE INTO city_visits (id, city_id, directory_name, tier, catalog_version, workspace_id, "
            "workspace_name, project_id, visited_at) VALUES (?1, ?2, ?3, ?4, ?5, ?1, ?6, ?7, ?8)",
            r.id, slug, r.directory_name, cities::tier_text(cities::tier_for(slug)), kCityCatalogVersion, r.name,
            r.project_id, r.created_at);
    }
}

void backfill_app_modes(sqlite::Conn& conn) {
    bool done = sqlite::first(conn, "read app modes marker",
                              "SELECT EXISTS (SELECT 1 FROM settings WHERE key IN ('app_modes_v1_backfilled', "
                              "'project_surfaces_v1_backfilled') AND value = 'true')",
                              sqlite::col_bool)
                    .value_or(false);
    if (done) return;
    auto stored =
        sqlite::first(conn, "read migration app mode", "SELECT value FROM settings WHERE key='app_mode'",
                      [](const sqlite::Stmt& s) { return s.opt_text(0); });
    std::string mode = "code";
    if (stored && *stored) {
        auto value = nlohmann::json::parse(**stored, nullptr, false);
        if (value.is_string() && (value.get<std::string>() == "code" || value.get<std::string>() == "klavora"))
            mode = value.get<std::string>();
    }
    run(conn, "backfill workspace mode", "UPDATE workspaces SET mode=?1 WHERE mode != ?1", mode);
    run(conn, "backfill chat mode", "UPDATE chats SET mode=?1 WHERE mode != ?1", mode);
    run(conn, "backfill scheduled task mode", "UPDATE scheduled_tasks SET mode=?1 WHERE mode != ?1", mode);
    run(conn, "write app modes marker",
        "INSERT INTO settings (key, value) VALUES ('app_modes_v1_backfilled', 'true') "
        "ON CONFLICT(key) DO UPDATE SET value = 'true'");
}

}  // namespace

std::optional<std::vector<std::string>> startup_interrupted_chat_ids() {
    std::lock_guard lock(g_interrupted_mutex);
    return g_interrupted;
}

bool column_exists(sqlite::Conn& conn, std::string_view table, std::string_view column) {
    std::string text = fmt::format("PRAGMA table_info({})", table);
    sqlite::Stmt s = sql(fmt::format("prepare table_info({})", table), [&] { return conn.prepare(text); });
    return sql(fmt::format("row table_info({})", table), [&] {
        while (s.step())
            if (s.text(1) == column) return true;
        return false;
    });
}

void add_column_if_missing(sqlite::Conn& conn, std::string_view table, std::string_view column, std::string_view declaration) {
    try {
        conn.exec(fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, declaration));
        logging::info(kLogTarget, fmt::format("db: added column {}.{}", table, column));
    } catch (const sqlite::SqlError& e) {
        if (std::string_view(e.what()).find("duplicate column name") != std::string_view::npos) return;
        throw AppError::other(fmt::format("ALTER TABLE {} ADD COLUMN {}: {}", table, column, e.what()));
    }
}

void ensure_legacy_database_is_empty(sqlite::Conn& conn, std::int64_t version) {
    sqlite::Stmt s = sql("inspect legacy database tables", [&] {
        return conn.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT GLOB 'sqlite_*' "
                            "AND name <> 'settings'");
    });
    std::vector<std::string> names = sql("read legacy database table", [&] {
        std::vector<std::string> out;
        while (s.step()) out.push_back(s.text(0));
        return out;
    });
    for (const auto& name : names) {
        std::string quoted;
        for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        bool has_rows = sql("inspect legacy database rows", [&] {
            sqlite::Stmt probe = conn.prepare(fmt::format("SELECT EXISTS (SELECT 1 FROM \"{}\")", quoted));
            return probe.step() && probe.boolean(0);
        });
        if (has_rows) throw AppError::legacy_database(version);
    }
}

void repair_legacy_workspace_mode_scope(sqlite::Conn& conn) {
    std::optional<std::int64_t> notnull;
    try {
        sqlite::Stmt s = conn.prepare("SELECT \"notnull\" FROM pragma_table_info('workspaces') WHERE name = 'mode_scope'");
        if (s.step()) notnull = s.i64(0);
    } catch (const sqlite::SqlError&) {
        return;
    }
    if (!notnull || *notnull == 0) return;
    batch(conn, "repair legacy workspaces.mode_scope",
          "DROP TRIGGER IF EXISTS workspaces_touch_updated_at;\n"
          "ALTER TABLE workspaces RENAME COLUMN mode_scope TO mode_scope_legacy;\n"
          "ALTER TABLE workspaces ADD COLUMN mode_scope TEXT CHECK (mode_scope IN ('code','klavora','both'));\n"
          "UPDATE workspaces SET mode_scope = mode_scope_legacy WHERE mode_scope_legacy IN ('code','klavora');\n"
          "ALTER TABLE workspaces DROP COLUMN mode_scope_legacy;");
}

void rearm_app_mode_capabilities_instruction(sqlite::Conn& conn) {
    constexpr const char* kMarker =
        "SELECT EXISTS(SELECT 1 FROM settings WHERE key = 'app_mode_capabilities_instruction_v1')";
    constexpr std::string_view kReadLabel = "read app mode capabilities instruction marker";
    if (sqlite::first(conn, kReadLabel, kMarker, sqlite::col_bool).value_or(false)) return;
    sqlite::Tx tx(conn, "begin app mode capabilities instruction refresh", sqlite::Tx::Mode::Immediate);
    if (!sqlite::first(conn, kReadLabel, kMarker, sqlite::col_bool).value_or(false)) {
        run(conn, "re-arm app mode capabilities instruction", kRearm);
        run(conn, "write app mode capabilities instruction marker",
            "INSERT INTO settings (key, value) VALUES ('app_mode_capabilities_instruction_v1', 'true')");
    }
    tx.commit("commit app mode capabilities instruction refresh");
}

void apply_idempotent_migrations(sqlite::Conn& conn) {
    add_columns(conn, kModeColumns);
    batch(conn, "drop legacy project surfaces", "DROP TABLE IF EXISTS project_surfaces;");
    batch(conn, "migrate city visits", schema::kCityVisitsTable);
    add_columns(conn, kMessageColumns);
    batch(conn, "create idx_chat_messages_turn",
          "CREATE INDEX IF NOT EXISTS idx_chat_messages_turn ON chat_messages(chat_id, turn_id, seq)");
    batch(conn, "create idx_chat_messages_user_created_at",
          "CREATE INDEX IF NOT EXISTS idx_chat_messages_user_created_at ON chat_messages(created_at, chat_id) "
          "WHERE role = 'user'");
    batch(conn, "create user turn order index",
          "CREATE INDEX IF NOT EXISTS idx_chat_messages_user_turn_order ON chat_messages(chat_id, " KLAVORA_USER_TURN_ORDER
          ", created_at) WHERE role = 'user'");
    add_columns(conn, kChatStateColumns);
    capture_interrupted_chats(conn);
    ignored(conn, "UPDATE chats SET run_status = 'idle' WHERE run_status IN ('working', 'cancelling')");
    add_columns(conn, kChatListColumns);
    add_columns(conn, kChatVersionColumns);
    batch(conn, "migrate chat_queue", schema::kChatQueueTable);
    add_columns(conn, kQueueColumns);
    batch(conn, "cleanup orphan chat_queue rows",
          "DELETE FROM chat_queue WHERE chat_id NOT IN (SELECT id FROM chats)");
    batch(conn, "pause queued chats on startup",
          "UPDATE chats SET queue_paused_at = COALESCE(queue_paused_at, datetime('now')) "
          "WHERE EXISTS (SELECT 1 FROM chat_queue q WHERE q.chat_id = chats.id)");
    add_columns(conn, kChatEditorColumn);
    batch(conn, "migrate chats_touch_updated_at", schema::kChatsTouchTrigger);
    constexpr std::string_view kBundledCli = "system_instruction_bundled_cli_v1_backfilled";
    if (!marker_present(conn, "read bundled CLI instruction marker", kBundledCli)) {
        run(conn, "re-arm bundled CLI instruction", kRearm);
        run(conn, "write bundled CLI instruction marker",
            "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, 'true')", kBundledCli);
    }
    rearm_app_mode_capabilities_instruction(conn);
    batch(conn, "create chat denorm triggers", schema::kDenormTriggers);
    batch(conn, "create chat messages version triggers", schema::kMessagesVersionTriggers);
    constexpr std::string_view kDenorm = "chats_list_denorm_turn_order_v2";
    if (!marker_present(conn, "read denorm backfill marker", kDenorm)) {
        constexpr const char* kCount =
            "(SELECT COUNT(*) FROM chat_messages m WHERE m.chat_id = chats.id AND m.role = 'user')";
        constexpr const char* kLatest =
            "(SELECT content FROM chat_messages m WHERE m.chat_id = chats.id AND m.role = 'user' ORDER BY "
            "COALESCE(m.started_at, CAST(strftime('%s', m.created_at) AS INTEGER) * 1000) DESC, "
            "m.created_at DESC, m.rowid DESC LIMIT 1)";
        batch(conn, "backfill chat denorm columns",
              fmt::format("UPDATE chats SET message_count = {0}, last_user_message_content = {1} "
                          "WHERE message_count IS NOT {0} OR last_user_message_content IS NOT {1}",
                          kCount, kLatest));
        run(conn, "write denorm backfill marker", "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, 'true')",
            kDenorm);
        logging::info(kLogTarget, "db: backfilled denormalized chat list columns");
    }
    add_columns(conn, kProjectColumns);
    batch(conn, "migrate projects_touch_updated_at", schema::kProjectsTouchTrigger);
    ignored(conn, "UPDATE workspace_setup_runs SET status = 'error', ended_at = datetime('now') "
                  "WHERE status = 'running'");
    add_columns(conn, kWorkspaceStatusColumns);
    ignored(conn, "UPDATE workspaces SET manual_status = 'canceled' WHERE manual_status = 'cancelled'");
    ignored(conn, "UPDATE workspaces SET derived_status = 'canceled' WHERE derived_status = 'cancelled'");
    add_columns(conn, kWorkspaceNamingColumns);
    backfill_city_visits(conn);
    batch(conn, "repair city visit workspace links",
          "UPDATE city_visits SET workspace_id = NULL, deleted_at = COALESCE(deleted_at, datetime('now')) "
          "WHERE workspace_id IS NOT NULL AND workspace_id NOT IN (SELECT id FROM workspaces)");
    batch(conn, "repair city visit project links",
          "UPDATE city_visits SET project_id = NULL "
          "WHERE project_id IS NOT NULL AND project_id NOT IN (SELECT id FROM projects)");
    add_columns(conn, kWorkspaceLinkColumns);
    repair_legacy_workspace_mode_scope(conn);
    add_columns(conn, kWorkspaceOrderColumns);
    batch(conn, "migrate workspaces_touch_updated_at", schema::kWorkspacesTouchTrigger);
    backfill_app_modes(conn);
    ignored(conn, "UPDATE workspaces SET state = 'ready' WHERE state IN ('initializing', 'setting_up')");
    batch(conn, "migrate scheduled tasks", schema::kScheduledTables);
    add_columns(conn, kTaskColumns);
    batch(conn, "normalize persisted one-shot reuse tasks",
          "UPDATE scheduled_tasks SET workspace_strategy = 'fresh', reused_workspace_id = NULL "
          "WHERE schedule_kind = 'once' AND workspace_strategy = 'reuse'");
    bool had_seen_at = column_exists(conn, "scheduled_task_runs", "seen_at");
    add_columns(conn, kRunColumns);
    if (!had_seen_at)
        batch(conn, "backfill scheduled seen_at",
              "UPDATE scheduled_task_runs SET seen_at = COALESCE(finished_at, started_at) "
              "WHERE status IN ('success', 'error') AND seen_at IS NULL");
    batch(conn, "migrate scheduled task cursor index",
          "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_task_cursor ON scheduled_task_runs(task_id, started_at DESC, id DESC)");
    batch(conn, "migrate scheduled cursor index",
          "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_cursor ON scheduled_task_runs(started_at DESC, id DESC)");
    batch(conn, "migrate scheduled unseen index",
          "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_unseen ON scheduled_task_runs(task_id, status, seen_at)");
    batch(conn, "migrate scheduled status index",
          "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_status ON scheduled_task_runs(status)");
    batch(conn, "migrate scheduled workspace index",
          "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_workspace_status ON scheduled_task_runs(workspace_id, status)");
    batch(conn, "migrate scheduled chat index",
          "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_chat ON scheduled_task_runs(chat_id)");
    batch(conn, "repair scheduled chat targets",
          "UPDATE scheduled_task_runs SET chat_id = NULL, turn_id = NULL "
          "WHERE chat_id IS NOT NULL AND chat_id NOT IN (SELECT id FROM chats)");
    batch(conn, "repair scheduled workspace targets",
          "UPDATE scheduled_task_runs SET workspace_id = NULL, chat_id = NULL, turn_id = NULL "
          "WHERE workspace_id IS NOT NULL AND workspace_id NOT IN (SELECT id FROM workspaces)");
}

void compact_existing_path_backed_attachment_content(sqlite::Conn& conn) {
    constexpr std::string_view kMarker = "migration_attachment_content_compacted_v2";
    if (sqlite::first(conn, "check attachment compaction marker", "SELECT value FROM settings WHERE key = ?1",
                      [](const sqlite::Stmt&) { return true; }, kMarker))
        return;
    struct Pass {
        const char* name;
        const char* ids;
        const char* load;
        const char* write;
        bool envelope;
    };
    const Pass passes[] = {
        {"user", "SELECT id FROM chat_messages WHERE role = 'user' AND content LIKE '%klavora.user-message%'",
         "SELECT content FROM chat_messages WHERE id = ?1", "UPDATE chat_messages SET content = ?2 WHERE id = ?1", true},
        {"draft", "SELECT id FROM chats WHERE composer_draft IS NOT NULL",
         "SELECT composer_draft FROM chats WHERE id = ?1", "UPDATE chats SET composer_draft = ?2 WHERE id = ?1", true},
        {"queue", "SELECT id FROM chat_queue", "SELECT attachments FROM chat_queue WHERE id = ?1",
         "UPDATE chat_queue SET attachments = ?2 WHERE id = ?1", false},
    };
    std::int64_t counts[3] = {0, 0, 0};
    for (std::size_t p = 0; p < 3; ++p) {
        const Pass& pass = passes[p];
        auto label = [&](const char* step) { return fmt::format("{} compact {} attachments", step, pass.name); };
        auto ids = sqlite::collect(conn, pass.ids, {label("prepare"), label("query"), label("row")}, sqlite::col_text);
        for (const auto& id : ids) {
            auto value = sqlite::first(conn, fmt::format("load compact {} attachment row", pass.name), pass.load,
                                       [](const sqlite::Stmt& s) { return s.opt_text(0); }, id);
            if (!value || !*value) continue;
            auto compacted = pass.envelope ? compact_user_message_attachment_content(**value)
                                           : compact_attachment_array_content(**value);
            if (!compacted) continue;
            run(conn, fmt::format("compact {} attachment row", pass.name), pass.write, id, *compacted);
            ++counts[p];
        }
    }
    run(conn, "write attachment compaction marker",
        "INSERT INTO settings (key, value) VALUES (?1, 'true') ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        kMarker);
    if (counts[0] + counts[1] + counts[2] > 0)
        logging::info(kLogTarget, "db: compacted path-backed attachment content",
                      {{"user_rows", counts[0]}, {"draft_rows", counts[1]}, {"queue_rows", counts[2]}});
}

}  // namespace klavora::db
