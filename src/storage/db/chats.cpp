#include "src/storage/db/chats.h"
#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <set>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;
using sqlite::tolerant;

namespace {

bool valid_mode(std::string_view mode) { return mode == "code" || mode == "klavora"; }

constexpr const char* kChatColumns =
    "c.id, c.title, c.mode, c.model_id, c.effort, c.plan_mode, c.fast_mode, c.auto_mode, c.codex_personality, "
    "c.workspace_id, c.provider_session_id, c.resume_session_at, c.system_instruction_pending, c.agent_type, "
    "c.created_at, c.updated_at, c.message_count, c.last_user_message_content AS last_user_message, c.composer_draft, "
    "c.context_token_count, c.context_used_percent, c.run_status, c.queue_paused_at, c.codex_goal_objective, "
    "c.codex_goal_status, c.claude_personality, c.acp_agent_id, c.origin_chat_id, c.origin_depth, "
    "c.editor_project_path";

Chat read_chat(const sqlite::Stmt& s) {
    Chat c;
    c.id = s.text(0);
    c.title = s.text(1);
    c.mode = s.text(2);
    c.model_id = s.opt_text(3);
    c.effort = s.opt_text(4);
    c.plan_mode = s.i64(5) != 0;
    c.fast_mode = s.i64(6) != 0;
    c.auto_mode = s.i64(7) != 0;
    c.codex_personality = s.opt_text(8);
    c.workspace_id = s.text(9);
    c.provider_session_id = s.opt_text(10);
    c.resume_session_at = s.opt_text(11);
    c.system_instruction_pending = s.i64(12) != 0;
    c.agent_type = s.text(13);
    c.created_at = s.text(14);
    c.updated_at = s.text(15);
    c.message_count = s.i64(16);
    if (auto last = s.opt_text(17)) c.last_user_message = plain_user_message_content(*last);
    c.composer_draft = s.opt_text(18);
    c.context_token_count = tolerant([&] { return s.opt_i64(19); });
    c.context_used_percent = tolerant([&] { return s.opt_f64(20); });
    c.run_status = s.text(21);
    c.queue_paused_at = s.opt_text(22);
    c.codex_goal_objective = tolerant([&] { return s.opt_text(23); });
    c.codex_goal_status = tolerant([&] { return s.opt_text(24); });
    c.claude_personality = tolerant([&] { return s.opt_text(25); });
    c.acp_agent_id = s.opt_text(26);
    c.origin_chat_id = tolerant([&] { return s.opt_text(27); });
    c.origin_depth = tolerant([&] { return s.opt_i64(28); }).value_or(0);
    c.editor_project_path = s.opt_text(29);
    return c;
}

std::vector<Chat> chat_rows_with_conn(sqlite::Conn& conn, const OptText& workspace_id, const OptText& chat_id) {
    std::string where = chat_id ? "c.id = ?1" : "(?1 IS NULL OR c.workspace_id = ?1)";
    return sqlite::collect(
        conn,
        fmt::format("SELECT {} FROM chats c WHERE {} ORDER BY c.created_at ASC, c.updated_at ASC, c.id ASC",
                    kChatColumns, where),
        {"prepare list_chats", "query list_chats", "row list_chats"}, read_chat, chat_id ? chat_id : workspace_id);
}

}  // namespace

ChatStore Db::chats() const { return ChatStore(*this); }

std::vector<Chat> ChatStore::list_chats(const OptText& workspace_id) const {
    auto c = read();
    return chat_rows_with_conn(*c, workspace_id, std::nullopt);
}

std::optional<Chat> ChatStore::get_chat(std::string_view chat_id) const {
    auto c = read();
    auto rows = chat_rows_with_conn(*c, std::nullopt, std::string(chat_id));
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::vector<ChatMetadata> ChatStore::list_chat_metadata(const OptText& chat_id) const {
    auto c = read();
    return sqlite::collect(
        *c,
        fmt::format("SELECT id, title, mode, model_id, workspace_id, agent_type, origin_chat_id, origin_depth, "
                    "run_status, queue_paused_at FROM chats WHERE {} ORDER BY created_at, updated_at, id",
                    chat_id ? "id = ?1" : "?1 IS NULL"),
        {"prepare chat metadata", "query chat metadata", "read chat metadata"},
        [](const sqlite::Stmt& s) {
            return ChatMetadata{s.text(0), s.text(1),     s.text(2), s.opt_text(3), s.text(4),
                                s.text(5), s.opt_text(6), s.i64(7),  s.text(8),     s.opt_text(9)};
        },
        chat_id);
}

std::vector<UnreadChat> ChatStore::list_unread_chats() const {
    auto c = read();
    return sqlite::collect(*c, "SELECT id, workspace_id FROM chats WHERE unread_count > 0",
                           {"prepare list_unread_chats", "query list_unread_chats", "row list_unread_chats"},
                           [](const sqlite::Stmt& s) { return UnreadChat{s.text(0), s.text(1)}; });
}

void ChatStore::upsert_chat(const UpsertChat& u) const {
    if (!valid_mode(u.mode)) throw labelled("unknown app mode", u.mode);
    auto c = write();
    OptText origin_chat = u.origin ? u.origin->chat_id : std::nullopt;
    std::int64_t origin_depth = u.origin ? u.origin->depth : 0;
    run(*c, "upsert_chat",
        "INSERT INTO chats (id, title, mode, model_id, effort, plan_mode, fast_mode, auto_mode, codex_personality, "
        "claude_personality, workspace_id, agent_type, provider_session_id, acp_agent_id, origin_chat_id, origin_depth) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
        "ON CONFLICT(id) DO UPDATE SET model_id = excluded.model_id, effort = excluded.effort, "
        "plan_mode = excluded.plan_mode, fast_mode = excluded.fast_mode, auto_mode = excluded.auto_mode, "
        "codex_personality = excluded.codex_personality, "
        "claude_personality = COALESCE(chats.claude_personality, excluded.claude_personality), "
        "agent_type = CASE WHEN EXISTS (SELECT 1 FROM chat_messages m WHERE m.chat_id = chats.id) "
        "THEN chats.agent_type ELSE excluded.agent_type END, "
        "acp_agent_id = CASE WHEN EXISTS (SELECT 1 FROM chat_messages m WHERE m.chat_id = chats.id) "
        "THEN chats.acp_agent_id ELSE excluded.acp_agent_id END, "
        "updated_at = CASE WHEN EXISTS (SELECT 1 FROM chat_messages m WHERE m.chat_id = chats.id) "
        "THEN datetime('now') ELSE chats.updated_at END",
        u.id, u.title, u.mode, u.model_id, u.effort, u.plan_mode, u.fast_mode, u.auto_mode, u.codex_personality,
        u.claude_personality, u.workspace_id, u.agent_type.value_or("claude"), u.provider_session_id, u.acp_agent_id,
        origin_chat, origin_depth);
}

void ChatStore::rename_chat(std::string_view chat_id, std::string_view title) const {
    auto c = write();
    if (run(*c, "rename_chat", "UPDATE chats SET title = ?2 WHERE id = ?1", chat_id, title) == 0)
        throw AppError::other("Chat no longer exists");
}

OptText ChatStore::rename_generated_chat(std::string_view chat_id, std::string_view generated,
                                         std::string_view expected) const {
    auto c = write();
    sqlite::Tx tx(*c, "rename_generated_chat begin", sqlite::Tx::Mode::Immediate);
    OptText title = rename_generated_chat_in_tx(*c, chat_id, generated, expected);
    tx.commit("rename_generated_chat commit");
    return title;
}

OptText rename_generated_chat_in_tx(sqlite::Conn& tx, std::string_view chat_id, std::string_view generated,
                                    std::string_view expected) {
    auto target = sqlite::first(tx, "rename_generated_chat target", "SELECT title, workspace_id FROM chats WHERE id = ?1",
                                [](const sqlite::Stmt& s) { return std::make_pair(s.text(0), s.text(1)); }, chat_id);
    if (!target || target->first != expected) return std::nullopt;
    std::string candidate(utf8::trim(generated));
    if (candidate.empty()) return std::nullopt;
    auto titles = sqlite::collect(tx, "SELECT title FROM chats WHERE workspace_id = ?1 AND id <> ?2",
                                  {"rename_generated_chat prepare", "rename_generated_chat query",
                                   "rename_generated_chat row"},
                                  sqlite::col_text, target->second, chat_id);
    std::set<std::string> taken(titles.begin(), titles.end());
    if (taken.count(candidate)) {
        std::string base = candidate, counter = "0";
        auto split = candidate.rfind(" v");
        if (split != std::string::npos) {
            std::string tail = candidate.substr(split + 2);
            if (!tail.empty() && std::all_of(tail.begin(), tail.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                base = candidate.substr(0, split);
                counter = tail;
            }
        }
        counter.erase(0, counter.find_first_not_of('0') == std::string::npos ? counter.size()
                                                                               : counter.find_first_not_of('0'));
        do {
            int i = static_cast<int>(counter.size()) - 1;
            for (; i >= 0; --i) {
                if (counter[static_cast<std::size_t>(i)] < '9') {
                    ++counter[static_cast<std::size_t>(i)];
                    break;
                }
                counter[static_cast<std::size_t>(i)] = '0';
            }
            if (i < 0) counter.insert(counter.begin(), '1');
            candidate = fmt::format("{} v{}", base, counter);
        } while (taken.count(candidate));
    }
    run(tx, "rename_generated_chat update", "UPDATE chats SET title = ?2 WHERE id = ?1", chat_id, candidate);
    automatic_project_titles::adopt(tx, chat_id, candidate);
    run(tx, "generated title state", "UPDATE chat_title_generation SET state = 'generated' WHERE chat_id = ?1", chat_id);
    return candidate;
}

void ChatStore::delete_chat(std::string_view chat_id) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete_chat begin");
    if (!sqlite::first(*c, "delete_chat lookup", "SELECT 1 FROM chats WHERE id = ?1", [](const sqlite::Stmt&) { return true; },
                       chat_id))
        throw AppError::other("Chat no longer exists");
    delete_chat_in_tx(*c, chat_id);
    tx.commit("delete_chat commit");
}

void ChatStore::delete_chat_in_tx(sqlite::Conn& tx, std::string_view chat_id) {
    run(tx, "clear scheduled chat target", "UPDATE scheduled_task_runs SET chat_id = NULL, turn_id = NULL WHERE chat_id = ?1",
        chat_id);
    run(tx, "delete chat queue", "DELETE FROM chat_queue WHERE chat_id = ?1", chat_id);
    run(tx, "delete chat messages", "DELETE FROM chat_messages WHERE chat_id = ?1", chat_id);
    run(tx, "delete chat computer use request", "DELETE FROM chat_computer_use_requests WHERE chat_id = ?1", chat_id);
    run(tx, "delete chat", "DELETE FROM chats WHERE id = ?1", chat_id);
}

bool ChatStore::delete_chat_if_empty_shell(std::string_view chat_id) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete shell begin");
    bool shell = sqlite::first(*c, "delete shell check",
                               "SELECT message_count = 0 AND COALESCE(origin_depth, 0) > 0 "
                               "AND run_status NOT IN ('working', 'cancelling') "
                               "AND NOT EXISTS (SELECT 1 FROM chat_queue q WHERE q.chat_id = chats.id) "
                               "AND NOT EXISTS (SELECT 1 FROM chat_messages m WHERE m.chat_id = chats.id) "
                               "FROM chats WHERE id = ?1",
                               sqlite::col_bool, chat_id)
                     .value_or(false);
    if (shell) delete_chat_in_tx(*c, chat_id);
    tx.commit("delete shell commit");
    return shell;
}

void ChatStore::set_chat_draft(std::string_view chat_id, std::string_view draft) const {
    auto c = write();
    run(*c, "set_chat_draft", "UPDATE chats SET composer_draft = ?2 WHERE id = ?1", chat_id,
        draft.empty() ? OptText() : OptText(std::string(draft)));
}

void ChatStore::set_chat_unread(std::string_view chat_id, std::uint32_t count) const {
    auto c = write();
    run(*c, "set_chat_unread", "UPDATE chats SET unread_count = ?2 WHERE id = ?1", chat_id,
        static_cast<std::int64_t>(count));
}

void ChatStore::set_chat_run_status(std::string_view chat_id, std::string_view status) const {
    if (status != "idle" && status != "working" && status != "cancelling")
        throw labelled("invalid chat run status", status);
    auto c = write();
    run(*c, "set_chat_run_status", "UPDATE chats SET run_status = ?2 WHERE id = ?1", chat_id, status);
}

void ChatStore::set_chat_context_usage(std::string_view chat_id, const OptInt& tokens,
                                       const std::optional<double>& percent) const {
    auto c = write();
    run(*c, "set_chat_context_usage",
        "UPDATE chats SET context_token_count = ?2, context_used_percent = ?3 WHERE id = ?1", chat_id, tokens, percent);
}

void ChatStore::set_chat_codex_goal(std::string_view chat_id, const OptText& objective, const OptText& status) const {
    auto c = write();
    run(*c, "set_chat_codex_goal", "UPDATE chats SET codex_goal_objective = ?2, codex_goal_status = ?3 WHERE id = ?1",
        chat_id, objective, status);
}

void ChatStore::set_provider_session_id(std::string_view chat_id, std::string_view session_id) const {
    auto c = write();
    run(*c, "set_provider_session_id",
        "UPDATE chats SET provider_session_id = ?2, resume_session_at = NULL WHERE id = ?1", chat_id, session_id);
}

void ChatStore::clear_provider_session_id(std::string_view chat_id) const {
    auto c = write();
    run(*c, "clear_provider_session_id",
        "UPDATE chats SET provider_session_id = NULL, resume_session_at = NULL WHERE id = ?1", chat_id);
}

void ChatStore::clear_resume_session_at(std::string_view chat_id) const {
    auto c = write();
    run(*c, "clear_resume_session_at", "UPDATE chats SET resume_session_at = NULL WHERE id = ?1", chat_id);
}

}  // namespace klavora::db
