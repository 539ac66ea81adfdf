#include "src/ui_commands/chat_commands/chat_steps.h"

#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/storage/db/projects.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>

namespace klavora::chat_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::chat_commands";

std::int64_t delete_dropped_turns(sqlite::Conn& conn, std::string_view chat_id, const std::vector<std::string>& turns,
                                  std::string_view prepare_label, std::string_view delete_label) {
    if (turns.empty()) return 0;
    auto stmt = sqlite::sql(prepare_label, [&] {
        return conn.prepare("DELETE FROM chat_messages WHERE chat_id = ?1 AND id LIKE ?2 ESCAPE '\\'");
    });
    std::int64_t deleted = 0;
    for (const auto& turn : turns)
        deleted += sqlite::sql(delete_label, [&] {
            stmt.reset();
            return stmt.bind_all(chat_id, turn_rows_pattern(turn)).run();
        });
    return deleted;
}

std::optional<db::TitleTarget> notify_target(const db::Db& db, std::string_view chat_id) {
    try {
        return db.projects().automatic_project_title_target(chat_id);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("automatic project title notification: {}", e.what()));
        return std::nullopt;
    }
}

}  // namespace

std::string turn_rows_pattern(std::string_view turn_id) {
    std::string out;
    for (char c : turn_id) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out + ":%";
}

TruncateResult chat_truncate_at(const db::Db& db, const ChatTruncateAtArgs& args) {
    auto conn = db.write();
    std::optional<std::int64_t> pivot;
    try {
        pivot = sqlite::first(*conn, "", "SELECT rowid FROM chat_messages WHERE chat_id = ?1 AND id = ?2",
                                  [](const sqlite::Stmt& s) { return s.i64(0); }, args.chat_id,
                                  args.user_message_turn_id + ":user");
    } catch (const AppError&) {
        // No such turn: no tail is deleted.
    }
    sqlite::Tx tx(*conn, "begin truncate txn");
    std::int64_t deleted = 0;
    if (pivot)
        deleted += sqlite::run(*conn, "truncate delete tail",
                                   "DELETE FROM chat_messages WHERE chat_id = ?1 AND rowid >= ?2", args.chat_id, *pivot);
    deleted += delete_dropped_turns(*conn, args.chat_id, args.dropped_turn_ids, "prepare truncate id delete",
                                    "truncate delete by turn id");
    sqlite::run(*conn, "truncate touch chat", "UPDATE chats SET updated_at = datetime('now') WHERE id = ?1",
                    args.chat_id);
    tx.commit("commit truncate txn");
    return {static_cast<std::uint32_t>(deleted), false};
}

TruncateResult chat_truncate_after_turn(const db::Db& db, const ChatTruncateAfterTurnArgs& args) {
    auto conn = db.write();
    std::optional<std::int64_t> pivot;
    try {
        auto stmt = conn->prepare("SELECT MAX(rowid) FROM chat_messages WHERE chat_id = ?1 AND id LIKE ?2 ESCAPE '\\'");
        stmt.bind_all(args.chat_id, turn_rows_pattern(args.kept_turn_id));
        if (stmt.step()) pivot = stmt.opt_i64(0);
    } catch (const sqlite::SqlError& e) {
        throw AppError::other(fmt::format("reset truncate pivot query failed for chat={} turn={}: {}", args.chat_id,
                                          args.kept_turn_id, e.what()));
    }
    if (!pivot)
        throw AppError::other(
            fmt::format("reset truncate pivot not found for chat={} turn={}", args.chat_id, args.kept_turn_id));
    sqlite::Tx tx(*conn, "begin reset truncate txn");
    std::int64_t deleted = sqlite::run(*conn, "reset truncate delete tail",
                                           "DELETE FROM chat_messages WHERE chat_id = ?1 AND rowid > ?2", args.chat_id,
                                           *pivot);
    deleted += delete_dropped_turns(*conn, args.chat_id, args.dropped_turn_ids, "prepare reset id delete",
                                    "reset truncate delete by turn id");
    sqlite::run(*conn, "reset truncate update chat",
                    "UPDATE chats SET provider_session_id = CASE WHEN ?2 THEN NULL ELSE COALESCE(?3, provider_session_id) "
                    "END, resume_session_at = ?4, updated_at = datetime('now') WHERE id = ?1",
                    args.chat_id, args.clear_provider_session_id, args.provider_session_id, args.resume_session_at);
    tx.commit("commit reset truncate txn");
    return {static_cast<std::uint32_t>(deleted), args.clear_provider_session_id};
}

AppliedTitle chat_title_complete(const db::Db& db, std::string_view chat_id, std::string_view request_id,
                                 std::string_view title, bool fallback, std::optional<std::int64_t> retry_after_ms) {
    AppliedTitle out;
    {
        auto conn = db.write();
        out.title = chat_title_generation::complete(*conn, chat_id, request_id, title, fallback, retry_after_ms,
                                                    chat_title_generation::now_ms());
    }
    if (out.title && !fallback) out.target = notify_target(db, chat_id);
    return out;
}

AppliedTitle chat_rename_generated(const db::Db& db, std::string_view chat_id, std::string_view title,
                                   std::string_view expected_title) {
    AppliedTitle out;
    out.title = db.chats().rename_generated_chat(chat_id, title, expected_title);
    if (out.title) out.target = notify_target(db, chat_id);
    return out;
}

std::optional<std::string> reduce_rating(const std::optional<std::string>& rating) {
    if (rating == std::string("up") || rating == std::string("down")) return rating;
    return std::nullopt;
}

}  // namespace klavora::chat_commands
