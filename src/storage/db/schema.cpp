#include "src/storage/db/schema.h"

namespace klavora::db::schema {

#define CHATS_TOUCH_BODY                                                                                  \
    "chats_touch_updated_at AFTER UPDATE ON chats\n"                                       \
    "WHEN NEW.mode = OLD.mode AND NEW.unread_count = OLD.unread_count\n"                                  \
    " AND NEW.composer_draft IS OLD.composer_draft AND NEW.context_token_count IS OLD.context_token_count\n" \
    " AND NEW.context_used_percent IS OLD.context_used_percent\n"                                         \
    " AND NEW.remote_control_enabled = OLD.remote_control_enabled\n"                                     \
    " AND NEW.remote_control_name IS OLD.remote_control_name\n"                                           \
    " AND NEW.codex_goal_objective IS OLD.codex_goal_objective AND NEW.codex_goal_status IS OLD.codex_goal_status\n" \
    " AND NEW.run_status = OLD.run_status AND NEW.queue_paused_at IS OLD.queue_paused_at\n"               \
    " AND NEW.system_instruction_pending = OLD.system_instruction_pending\n"                             \
    " AND NEW.message_count = OLD.message_count\n"                                                        \
    " AND NEW.messages_version = OLD.messages_version\n"                                                  \
    " AND NEW.last_user_message_content IS OLD.last_user_message_content\n"                               \
    " AND NEW.editor_project_path IS OLD.editor_project_path\n"                                           \
    " AND EXISTS (SELECT 1 FROM chat_messages WHERE chat_id = NEW.id)\n"                                  \
    "BEGIN UPDATE chats SET updated_at = datetime('now') WHERE id = NEW.id; END;\n"

#define PROJECTS_TOUCH_BODY                                                                      \
    "projects_touch_updated_at AFTER UPDATE ON projects\n"                        \
    "WHEN NEW.position = OLD.position AND NEW.icon IS OLD.icon AND NEW.mode_scope = OLD.mode_scope\n" \
    " AND NEW.remote_url IS OLD.remote_url\n"                                                    \
    "BEGIN UPDATE projects SET updated_at = datetime('now') WHERE id = NEW.id; END;\n"

#define WORKSPACES_TOUCH_BODY                                                                              \
    "workspaces_touch_updated_at AFTER UPDATE ON workspaces\n"                              \
    "WHEN NEW.position = OLD.position AND NEW.pinned_position = OLD.pinned_position\n"                     \
    " AND NEW.mode = OLD.mode AND NEW.mode_scope IS OLD.mode_scope AND NEW.state = OLD.state\n"           \
    " AND NEW.manual_status IS OLD.manual_status AND NEW.derived_status = OLD.derived_status\n"           \
    " AND NEW.archived_at IS OLD.archived_at AND NEW.archive_commit IS OLD.archive_commit\n"              \
    " AND NEW.archive_branch IS OLD.archive_branch AND NEW.archive_worktree_path IS OLD.archive_worktree_path\n" \
    " AND NEW.archive_context_path IS OLD.archive_context_path AND NEW.directory_name IS OLD.directory_name\n" \
    " AND NEW.branch IS OLD.branch AND NEW.placeholder_branch_name IS OLD.placeholder_branch_name\n"      \
    " AND NEW.user_set_branch_name = OLD.user_set_branch_name\n"                                          \
    " AND NEW.user_set_workspace_name = OLD.user_set_workspace_name\n"                                    \
    " AND NEW.linked_workspace_ids IS OLD.linked_workspace_ids\n"                                         \
    " AND NEW.linked_directory_paths IS OLD.linked_directory_paths\n"                                     \
    " AND NEW.pr_title IS OLD.pr_title AND NEW.pr_description IS OLD.pr_description\n"                    \
    " AND NEW.intended_target_branch IS OLD.intended_target_branch\n"                                     \
    " AND NEW.editor_project_path IS OLD.editor_project_path\n"                                           \
    " AND NEW.initialization_parent_branch IS OLD.initialization_parent_branch\n"                         \
    " AND NEW.active_chat_id IS OLD.active_chat_id\n"                                                     \
    "BEGIN UPDATE workspaces SET updated_at = datetime('now') WHERE id = NEW.id; END;\n"

#define LATEST_USER_CONTENT(chat)                                                          \
    "(SELECT content FROM chat_messages WHERE chat_id = " chat " AND role = 'user' "      \
    "ORDER BY " KLAVORA_USER_TURN_ORDER " DESC, created_at DESC, rowid DESC LIMIT 1)"

#define CITY_VISITS_SQL                                                                         \
    "CREATE TABLE IF NOT EXISTS city_visits (\n"                                                \
    "  id TEXT PRIMARY KEY, city_id TEXT NOT NULL, directory_name TEXT NOT NULL,\n"             \
    "  tier TEXT NOT NULL, catalog_version INTEGER NOT NULL, workspace_id TEXT UNIQUE,\n"       \
    "  workspace_name TEXT NOT NULL, project_id TEXT,\n"                                         \
    "  visited_at TEXT NOT NULL DEFAULT (datetime('now')), deleted_at TEXT);\n"                 \
    "CREATE INDEX IF NOT EXISTS idx_city_visits_city_time ON city_visits(city_id, visited_at ASC, id ASC);\n" \
    "CREATE INDEX IF NOT EXISTS idx_city_visits_workspace ON city_visits(workspace_id);\n"

#define CHAT_QUEUE_SQL                                                                          \
    "CREATE TABLE IF NOT EXISTS chat_queue (\n"                                                 \
    "  id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, position INTEGER NOT NULL, text TEXT NOT NULL,\n" \
    "  attachments TEXT NOT NULL DEFAULT '[]', model_id TEXT NOT NULL, effort TEXT NOT NULL,\n" \
    "  plan_mode INTEGER NOT NULL DEFAULT 0, agent_type TEXT NOT NULL DEFAULT 'claude',\n"     \
    "  auto_mode INTEGER NOT NULL DEFAULT 1, fast_mode INTEGER NOT NULL DEFAULT 0,\n"          \
    "  codex_personality TEXT,\n"                                                               \
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"                                  \
    "  updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"                                 \
    "CREATE INDEX IF NOT EXISTS idx_chat_queue_chat ON chat_queue(chat_id, position);\n"

#define SCHEDULED_SQL                                                                           \
    "CREATE TABLE IF NOT EXISTS scheduled_tasks (\n"                                            \
    "  id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT 'Scheduled task', prompt TEXT NOT NULL,\n" \
    "  mode TEXT NOT NULL DEFAULT 'code' CHECK (mode IN ('code', 'klavora')),\n"               \
    "  enabled INTEGER NOT NULL DEFAULT 1, agent_type TEXT NOT NULL DEFAULT 'claude',\n"       \
    "  model_id TEXT, effort TEXT, plan_mode INTEGER NOT NULL DEFAULT 0,\n"                    \
    "  auto_mode INTEGER NOT NULL DEFAULT 1, fast_mode INTEGER NOT NULL DEFAULT 0,\n"          \
    "  project_id TEXT, base_branch TEXT, workspace_strategy TEXT NOT NULL DEFAULT 'fresh',\n" \
    "  reused_workspace_id TEXT, target_workspace_id TEXT,\n"                                  \
    "  schedule_kind TEXT NOT NULL DEFAULT 'once', cron TEXT, timezone TEXT,\n"                \
    "  next_run_at INTEGER, last_run_at INTEGER, last_run_status TEXT,\n"                      \
    "  consecutive_failures INTEGER NOT NULL DEFAULT 0, auto_paused_at INTEGER,\n"             \
    "  keep_runs INTEGER, max_run_minutes INTEGER, show_in_sidebar INTEGER NOT NULL DEFAULT 0,\n" \
    "  computer_use INTEGER NOT NULL DEFAULT 0, template_config TEXT, acp_agent_id TEXT,\n"   \
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"                                  \
    "  updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"                                 \
    "CREATE INDEX IF NOT EXISTS idx_scheduled_tasks_due ON scheduled_tasks(enabled, next_run_at);\n" \
    "CREATE TABLE IF NOT EXISTS scheduled_task_runs (\n"                                        \
    "  id TEXT PRIMARY KEY, task_id TEXT NOT NULL, workspace_id TEXT, chat_id TEXT, turn_id TEXT,\n" \
    "  status TEXT NOT NULL DEFAULT 'running', skip_reason TEXT,\n"                            \
    "  trigger_kind TEXT NOT NULL DEFAULT 'scheduled', error TEXT, started_at INTEGER NOT NULL,\n" \
    "  finished_at INTEGER, seen_at INTEGER, workspace_owned INTEGER NOT NULL DEFAULT 1,\n"    \
    "  claim_token TEXT, owner_pid INTEGER, owner_start_time INTEGER, owner_id TEXT,\n"        \
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')));\n"                                 \
    "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_task ON scheduled_task_runs(task_id, started_at DESC);\n"

const char* const kCityVisitsTable = CITY_VISITS_SQL;
const char* const kChatQueueTable = CHAT_QUEUE_SQL;
const char* const kScheduledTables = SCHEDULED_SQL;

const char* const kChatsTouchTrigger = "DROP TRIGGER IF EXISTS chats_touch_updated_at;\nCREATE TRIGGER " CHATS_TOUCH_BODY;
const char* const kProjectsTouchTrigger = "DROP TRIGGER IF EXISTS projects_touch_updated_at;\nCREATE TRIGGER " PROJECTS_TOUCH_BODY;
const char* const kWorkspacesTouchTrigger =
    "DROP TRIGGER IF EXISTS workspaces_touch_updated_at;\nCREATE TRIGGER " WORKSPACES_TOUCH_BODY;

const char* const kDenormTriggers =
    "DROP TRIGGER IF EXISTS chat_messages_denorm_user_insert;\n"
    "CREATE TRIGGER chat_messages_denorm_user_insert AFTER INSERT ON chat_messages\n"
    "WHEN NEW.role = 'user'\n"
    "BEGIN UPDATE chats SET message_count = message_count + 1,\n"
    "  last_user_message_content = " LATEST_USER_CONTENT("NEW.chat_id") "\n"
    "  WHERE id = NEW.chat_id; END;\n"
    "DROP TRIGGER IF EXISTS chat_messages_denorm_user_delete;\n"
    "CREATE TRIGGER chat_messages_denorm_user_delete AFTER DELETE ON chat_messages\n"
    "WHEN OLD.role = 'user'\n"
    "BEGIN UPDATE chats SET message_count = MAX(message_count - 1, 0),\n"
    "  last_user_message_content = " LATEST_USER_CONTENT("OLD.chat_id") "\n"
    "  WHERE id = OLD.chat_id; END;\n"
    "DROP TRIGGER IF EXISTS chat_messages_denorm_user_content_update;\n"
    "CREATE TRIGGER chat_messages_denorm_user_content_update\n"
    "AFTER UPDATE OF content, started_at, created_at ON chat_messages\n"
    "WHEN NEW.role = 'user'\n"
    "BEGIN UPDATE chats SET last_user_message_content = " LATEST_USER_CONTENT("NEW.chat_id") "\n"
    "  WHERE id = NEW.chat_id\n"
    "    AND last_user_message_content IS NOT " LATEST_USER_CONTENT("NEW.chat_id") "; END;\n";

// Every change to a chat's rows counts up its `messages_version`, so the transcript index can tell
// a stale digest from the chat row alone instead of counting the chat's messages.
const char* const kMessagesVersionTriggers =
    "DROP TRIGGER IF EXISTS chat_messages_version_insert;\n"
    "CREATE TRIGGER chat_messages_version_insert AFTER INSERT ON chat_messages\n"
    "BEGIN UPDATE chats SET messages_version = messages_version + 1 WHERE id = NEW.chat_id; END;\n"
    "DROP TRIGGER IF EXISTS chat_messages_version_delete;\n"
    "CREATE TRIGGER chat_messages_version_delete AFTER DELETE ON chat_messages\n"
    "BEGIN UPDATE chats SET messages_version = messages_version + 1 WHERE id = OLD.chat_id; END;\n"
    "DROP TRIGGER IF EXISTS chat_messages_version_update;\n"
    "CREATE TRIGGER chat_messages_version_update AFTER UPDATE OF chat_id, content ON chat_messages\n"
    "BEGIN UPDATE chats SET messages_version = messages_version + 1 WHERE id IN (OLD.chat_id, NEW.chat_id); END;\n";

const char* const kBase =
    "CREATE TABLE IF NOT EXISTS projects (\n"
    "  id TEXT PRIMARY KEY, name TEXT NOT NULL, slug TEXT NOT NULL UNIQUE, path TEXT NOT NULL,\n"
    "  setup_script TEXT, run_script TEXT, source TEXT NOT NULL DEFAULT 'scratch',\n"
    "  remote_url TEXT, default_branch TEXT, github_owner TEXT, github_name TEXT, icon TEXT,\n"
    "  mode_scope TEXT NOT NULL DEFAULT 'both' CHECK (mode_scope IN ('code','klavora','both')),\n"
    "  position INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "  updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE TABLE IF NOT EXISTS automatic_project_titles (\n"
    "  project_id TEXT PRIMARY KEY, workspace_id TEXT, chat_id TEXT UNIQUE,\n"
    "  project_pending INTEGER NOT NULL DEFAULT 1, applied INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE INDEX IF NOT EXISTS automatic_project_titles_workspace ON automatic_project_titles(workspace_id, applied);\n"
    "CREATE TABLE IF NOT EXISTS workspaces (\n"
    "  id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT 'Untitled', project_id TEXT NOT NULL,\n"
    "  mode TEXT NOT NULL DEFAULT 'code' CHECK (mode IN ('code','klavora')),\n"
    "  mode_scope TEXT CHECK (mode_scope IN ('code','klavora','both')),\n"
    "  state TEXT NOT NULL DEFAULT 'ready', manual_status TEXT,\n"
    "  derived_status TEXT NOT NULL DEFAULT 'in-progress',\n"
    "  archived_at TEXT, archive_commit TEXT, archive_branch TEXT, archive_worktree_path TEXT,\n"
    "  archive_context_path TEXT, directory_name TEXT, branch TEXT, placeholder_branch_name TEXT,\n"
    "  user_set_branch_name INTEGER NOT NULL DEFAULT 0, user_set_workspace_name INTEGER NOT NULL DEFAULT 0,\n"
    "  intended_target_branch TEXT, initialization_parent_branch TEXT, editor_project_path TEXT,\n"
    "  linked_workspace_ids TEXT, linked_directory_paths TEXT, pr_title TEXT, pr_description TEXT,\n"
    "  active_chat_id TEXT, position INTEGER NOT NULL DEFAULT 0, pinned_position INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "  updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE INDEX IF NOT EXISTS idx_workspaces_project ON workspaces(project_id, updated_at DESC);\n"
    CITY_VISITS_SQL
    "CREATE TABLE IF NOT EXISTS chats (\n"
    "  id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT 'Untitled', workspace_id TEXT NOT NULL,\n"
    "  mode TEXT NOT NULL DEFAULT 'code' CHECK (mode IN ('code','klavora')),\n"
    "  model_id TEXT, effort TEXT, plan_mode INTEGER NOT NULL DEFAULT 0,\n"
    "  fast_mode INTEGER NOT NULL DEFAULT 0, auto_mode INTEGER NOT NULL DEFAULT 1,\n"
    "  codex_personality TEXT CHECK (codex_personality IS NULL OR codex_personality IN ('pragmatic','friendly','none')),\n"
    "  claude_personality TEXT, origin_chat_id TEXT, origin_depth INTEGER NOT NULL DEFAULT 0,\n"
    "  provider_session_id TEXT, system_instruction_pending INTEGER NOT NULL DEFAULT 0,\n"
    "  resume_session_at TEXT, agent_type TEXT NOT NULL DEFAULT 'claude', acp_agent_id TEXT,\n"
    "  unread_count INTEGER NOT NULL DEFAULT 0, last_user_message_at TEXT,\n"
    "  context_used_percent REAL, context_token_count INTEGER, composer_draft TEXT,\n"
    "  remote_control_enabled INTEGER NOT NULL DEFAULT 0, remote_control_name TEXT,\n"
    "  codex_goal_objective TEXT, codex_goal_status TEXT,\n"
    "  run_status TEXT NOT NULL DEFAULT 'idle', queue_paused_at TEXT,\n"
    "  message_count INTEGER NOT NULL DEFAULT 0, last_user_message_content TEXT,\n"
    "  editor_project_path TEXT,\n"
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "  updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE INDEX IF NOT EXISTS idx_chats_workspace ON chats(workspace_id, updated_at DESC);\n"
    "CREATE TABLE IF NOT EXISTS chat_title_generation (\n"
    "  chat_id TEXT PRIMARY KEY, state TEXT NOT NULL, prompt TEXT NOT NULL DEFAULT '',\n"
    "  expected_title TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0,\n"
    "  request_id TEXT, next_attempt_at INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE INDEX IF NOT EXISTS chat_title_generation_pending ON chat_title_generation(state, next_attempt_at);\n"
    "CREATE TABLE IF NOT EXISTS chat_messages (\n"
    "  id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL,\n"
    "  tool_results TEXT, provider_message_id TEXT, started_at INTEGER, ended_at INTEGER,\n"
    "  is_partial INTEGER NOT NULL DEFAULT 0, turn_id TEXT, seq INTEGER, step_kind TEXT,\n"
    "  cost_usd REAL, cost_status TEXT, cost_pricing_version TEXT, input_tokens INTEGER,\n"
    "  output_tokens INTEGER, cache_read_tokens INTEGER, cache_creation_tokens INTEGER,\n"
    "  duration_ms INTEGER, created_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE INDEX IF NOT EXISTS idx_chat_messages_chat ON chat_messages(chat_id, created_at);\n"
    CHAT_QUEUE_SQL
    "CREATE TABLE IF NOT EXISTS chat_computer_use_requests (\n"
    "  chat_id TEXT PRIMARY KEY, asked_at TEXT NOT NULL DEFAULT (datetime('now')), declined_at TEXT);\n"
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "  key TEXT PRIMARY KEY, value TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "  updated_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE TABLE IF NOT EXISTS workspace_setup_runs (\n"
    "  workspace_id TEXT PRIMARY KEY, run_id TEXT, project_id TEXT NOT NULL, command TEXT NOT NULL,\n"
    "  status TEXT NOT NULL DEFAULT 'running', exit_code INTEGER, output TEXT NOT NULL DEFAULT '',\n"
    "  started_at TEXT NOT NULL DEFAULT (datetime('now')), ended_at TEXT);\n"
    "CREATE TABLE IF NOT EXISTS review_comments (\n"
    "  id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, chat_session_id TEXT, file_path TEXT NOT NULL,\n"
    "  rel_path TEXT NOT NULL, line INTEGER NOT NULL, end_line INTEGER, side TEXT NOT NULL DEFAULT 'new',\n"
    "  body TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', author TEXT NOT NULL DEFAULT 'user',\n"
    "  created_at TEXT NOT NULL DEFAULT (datetime('now')));\n"
    "CREATE INDEX IF NOT EXISTS idx_review_comments_ws ON review_comments(workspace_id, status);\n"
    "CREATE TABLE IF NOT EXISTS github_pr_feedback (\n"
    "  workspace_id TEXT NOT NULL, pr_node_id TEXT NOT NULL,\n"
    "  kind TEXT NOT NULL CHECK (kind IN ('review','general')), comment_id TEXT NOT NULL,\n"
    "  thread_id TEXT, reply_to_comment_id TEXT, file_path TEXT, line INTEGER, start_line INTEGER,\n"
    "  start_diff_side TEXT, diff_side TEXT, body TEXT NOT NULL, author_login TEXT,\n"
    "  author_avatar_url TEXT, remote_url TEXT, created_at TEXT, updated_at TEXT,\n"
    "  is_resolved INTEGER NOT NULL DEFAULT 0, is_outdated INTEGER NOT NULL DEFAULT 0,\n"
    "  PRIMARY KEY (workspace_id, pr_node_id, comment_id));\n"
    "CREATE INDEX IF NOT EXISTS idx_github_pr_feedback_pr ON github_pr_feedback(workspace_id, pr_node_id, created_at, comment_id);\n"
    SCHEDULED_SQL
    "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_task_cursor ON scheduled_task_runs(task_id, started_at DESC, id DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_cursor ON scheduled_task_runs(started_at DESC, id DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_status ON scheduled_task_runs(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_workspace_status ON scheduled_task_runs(workspace_id, status);\n"
    "CREATE INDEX IF NOT EXISTS idx_scheduled_task_runs_chat ON scheduled_task_runs(chat_id);\n"
    "CREATE TRIGGER IF NOT EXISTS automatic_project_titles_delete AFTER DELETE ON projects\n"
    "BEGIN DELETE FROM automatic_project_titles WHERE project_id = OLD.id; END;\n"
    "CREATE TRIGGER IF NOT EXISTS automatic_project_titles_manual_name AFTER UPDATE OF name ON projects\n"
    "BEGIN UPDATE automatic_project_titles SET project_pending = 0 WHERE project_id = NEW.id; END;\n"
    "CREATE TRIGGER IF NOT EXISTS chat_title_generation_renamed AFTER UPDATE OF title ON chats\n"
    "BEGIN INSERT INTO chat_title_generation (chat_id, state, expected_title) VALUES (NEW.id, 'manual', NEW.title)\n"
    "  ON CONFLICT(chat_id) DO UPDATE SET state = 'manual', prompt = '', request_id = NULL; END;\n"
    "CREATE TRIGGER IF NOT EXISTS chat_title_generation_deleted AFTER DELETE ON chats\n"
    "BEGIN DELETE FROM chat_title_generation WHERE chat_id = OLD.id; END;\n"
    "CREATE TRIGGER IF NOT EXISTS settings_touch_updated_at AFTER UPDATE ON settings\n"
    "BEGIN UPDATE settings SET updated_at = datetime('now') WHERE key = NEW.key; END;\n";
// The three touch triggers name columns that an older file only gets from the migrations, which
// create them once those columns exist.

const char* const kReset =
    "DROP TABLE IF EXISTS session_messages; DROP TABLE IF EXISTS sessions; DROP TABLE IF EXISTS chat_queue;\n"
    "DROP TABLE IF EXISTS chat_messages; DROP TABLE IF EXISTS chats; DROP TABLE IF EXISTS city_visits;\n"
    "DROP TABLE IF EXISTS workspaces; DROP TABLE IF EXISTS project_surfaces; DROP TABLE IF EXISTS projects;\n"
    "DROP TABLE IF EXISTS attachments; DROP TABLE IF EXISTS terminal_sessions;\n"
    "DROP TABLE IF EXISTS workspace_setup_runs; DROP TABLE IF EXISTS review_comments;\n"
    "DROP TABLE IF EXISTS github_pr_feedback; DROP TABLE IF EXISTS scheduled_task_runs;\n"
    "DROP TABLE IF EXISTS scheduled_tasks; DROP TABLE IF EXISTS migration_rollbacks;\n";

}  // namespace klavora::db::schema
