#include "src/agents/agent_reads/shared.h"
#include "src/agents/agent_reads/turns.h"
#include "src/agents/agent_reads/agent_reads.h"

#include "src/storage/db/content.h"
#include "src/base/error/error.h"
#include "src/storage/transcript_index/turn_pages.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace klavora::agent_reads {
namespace {

namespace pages = transcript_index::turn_pages;

constexpr std::uint64_t kListLimitDefault = 30, kListLimitMax = 100;
constexpr std::uint64_t kTurnLimitDefault = 10, kTurnLimitMax = 50;
constexpr std::uint64_t kMaxCharsDefault = 8000, kMaxCharsMax = 30000;
constexpr std::size_t kPreviewChars = 200;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::string& list_sql() {
    static const std::string text = [] {
        std::string preview = replace_all(user_envelope_projection_sql(true), "content", "c.last_user_message_content");
        std::string statement =
            "SELECT c.id, c.title, c.workspace_id, w.name, c.agent_type, c.model_id, c.mode, c.message_count,"
            " CASE WHEN LENGTH(CAST(c.last_user_message_content AS BLOB)) > 262144 THEN __COMPACT_PREVIEW__"
            " ELSE c.last_user_message_content END,"
            " c.run_status, c.context_used_percent, c.updated_at, c.origin_chat_id, c.editor_project_path,"
            " w.editor_project_path FROM chats c JOIN workspaces w ON w.id = c.workspace_id"
            " WHERE (?1 IS NULL OR c.workspace_id = ?1) AND (?2 IS NULL OR w.project_id = ?2)"
            " AND (?3 IS NULL OR c.updated_at < ?3 OR (c.updated_at = ?3 AND c.id < ?4))"
            " ORDER BY c.updated_at DESC, c.id DESC LIMIT ?5";
        return replace_all(statement, "__COMPACT_PREVIEW__", preview);
    }();
    return text;
}

// A decimal turn index, optionally with a leading "+"; anything else counts as absent.
pages::Cursor turn_cursor(const Json& args) {
    auto text = args::text(args, "cursor");
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::int64_t queued_count(sqlite::Conn& conn, const std::string& chat_id) {
    try {
        sqlite::Stmt st = conn.prepare("SELECT COUNT(*) FROM chat_queue WHERE chat_id = ?1");
        st.bind(1, chat_id);
        return st.step() ? st.i64(0) : 0;
    } catch (const sqlite::SqlError&) {
        return 0;
    }
}

}  // namespace

Json list_chats_with_conn(sqlite::Conn& conn, const Caller& caller, const Json& args) {
    auto workspace_id = args::text(args, "workspaceId");
    auto project_id = args::text(args, "projectId");
    auto limit = args::count(args, "limit", kListLimitDefault, kListLimitMax);
    std::optional<std::string> before_time, before_id;
    if (auto cursor = args::text(args, "cursor")) {
        auto bar = cursor->find('|');
        if (bar != std::string::npos) {
            before_time = cursor->substr(0, bar);
            before_id = cursor->substr(bar + 1);
        }
    }
    std::optional<sqlite::Stmt> st;
    try {
        st.emplace(conn.prepare(list_sql()));
        st->bind(1, workspace_id);
        st->bind(2, project_id);
        st->bind(3, before_time);
        st->bind(4, before_id);
        st->bind(5, static_cast<std::int64_t>(limit + 1));
    } catch (const sqlite::SqlError& e) {
        throw labelled("list_chats", e.what());
    }
    Json chats = Json::array();
    std::vector<std::string> updated;
    each_readable(*st, [&](const sqlite::Stmt& row) {
        Json chat = Json::object();
        std::string id = row.text(0);
        chat["id"] = id;
        chat["title"] = row.text(1);
        chat["workspaceId"] = row.text(2);
        chat["workspaceName"] = row.text(3);
        chat["agentType"] = row.text(4);
        chat["model"] = opt_json(row.opt_text(5));
        chat["mode"] = row.text(6);
        chat["messageCount"] = row.i64(7);
        auto last = row.opt_text(8);
        chat["lastUserMessage"] =
            last ? Json(truncate_chars(db::plain_user_message_content(*last), kPreviewChars)) : Json(nullptr);
        chat["runStatus"] = row.text(9);
        chat["contextUsedPercent"] = finite_number(row, 10);
        std::string updated_at = row.text(11);
        chat["updatedAt"] = updated_at;
        chat["isThisChat"] = id == caller.chat_id;
        chat["origin"] = origin_json(row.opt_text(12));
        chat["editorProjectPath"] = opt_json(chat_editor_project(row, 13, 14));
        chats.push_back(std::move(chat));
        updated.push_back(std::move(updated_at));
    });
    Json next = nullptr;
    if (chats.size() > limit) {
        chats.erase(chats.begin() + static_cast<std::ptrdiff_t>(limit), chats.end());
        next = fmt::format("{}|{}", updated[limit - 1], chats.back()["id"].get<std::string>());
    }
    return Json{{"chats", std::move(chats)}, {"nextCursor", std::move(next)}};
}

Json read_chat_with_conn(sqlite::Conn& conn, const Json& args) {
    auto chat_id = args::text(args, "chatId");
    if (!chat_id) throw AppError::other("missing chatId");
    Json answer = Json::object();
    try {
        sqlite::Stmt st = conn.prepare(
            "SELECT c.title, w.name, c.run_status, c.context_used_percent, c.agent_type, c.model_id, c.updated_at"
            " FROM chats c JOIN workspaces w ON w.id = c.workspace_id WHERE c.id = ?1");
        st.bind(1, *chat_id);
        if (!st.step()) throw AppError::other(fmt::format("unknown chat {}", *chat_id));
        answer["chatId"] = *chat_id;
        answer["title"] = st.text(0);
        answer["workspaceName"] = st.text(1);
        answer["runStatus"] = st.text(2);
        answer["contextUsedPercent"] = finite_number(st, 3);
        answer["provider"] = st.text(4);
        answer["model"] = opt_json(st.opt_text(5));
        answer["updatedAt"] = st.text(6);
    } catch (const sqlite::SqlError& e) {
        throw labelled("read_chat header", e.what());
    }
    answer["queuedCount"] = queued_count(conn, *chat_id);

    bool include_tools = args::flag(args, "includeTools");
    auto limit = args::count(args, "limit", kTurnLimitDefault, kTurnLimitMax);
    auto max_chars = args::count(args, "maxChars", kMaxCharsDefault, kMaxCharsMax);
    bool backward = args::text(args, "direction") != std::optional<std::string>("oldest");
    auto cursor = turn_cursor(args);

    auto keys = load_turn_keys(conn, *chat_id);
    std::size_t total = keys.size();
    auto window = pages::page_window(total, limit, cursor, backward);
    std::vector<TranscriptTurn> turns;
    if (window.start < window.end) {
        std::vector<std::string> scoped(keys.begin() + static_cast<std::ptrdiff_t>(window.start),
                                        keys.begin() + static_cast<std::ptrdiff_t>(window.end));
        turns = load_transcript_turns_scoped(conn, *chat_id, include_tools, scoped, true);
    }
    answer["totalTurns"] = total;
    answer["turns"] = Json::array();
    answer["nextCursor"] = nullptr;
    answer["truncated"] = false;
    auto page = pages::render_page(turns, window.start, total, backward, max_chars);
    pages::fit_answer(answer, std::move(page), total, backward, max_chars);
    return answer;
}

}  // namespace klavora::agent_reads
