#include "src/agents/chat_title_generation/chat_title_generation.h"

#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/uuid/uuid.h"
#include "src/base/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>

namespace klavora::chat_title_generation {
namespace {

constexpr std::string_view kLabel = "chat title recovery";

}  // namespace

void to_json(nlohmann::ordered_json& j, const PendingTitle& v) {
    j = {{"chatId", v.chat_id}, {"nextAttemptAt", v.next_attempt_at}};
}

void to_json(nlohmann::ordered_json& j, const TitleAttempt& v) {
    j = {{"chatId", v.chat_id},     {"workspaceId", v.workspace_id}, {"projectId", v.project_id},
         {"provider", v.provider}, {"userMessage", v.user_message}, {"requestId", v.request_id}};
}

std::int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return std::max<std::int64_t>(ms, 0);
}

void enqueue(sqlite::Conn& conn, std::string_view chat_id, std::string_view prompt,
             const std::optional<std::string>& expected_title, std::int64_t now) {
    if (expected_title)
        sqlite::run(conn, kLabel,
                        "INSERT OR IGNORE INTO chat_title_generation(chat_id, state, prompt, expected_title, "
                        "next_attempt_at)\n             SELECT id, 'pending', ?2, title, ?4 FROM chats\n"
                        "             WHERE id = ?1 AND (title = ?3 OR lower(title) = 'untitled')",
                        chat_id, prompt, *expected_title, now);
    sqlite::run(conn, kLabel,
                    "UPDATE chat_title_generation\n         SET attempts = 0,\n"
                    "             request_id = CASE WHEN next_attempt_at > ?2 THEN request_id END,\n"
                    "             next_attempt_at = max(next_attempt_at, ?2)\n"
                    "         WHERE chat_id = ?1 AND state = 'pending' AND attempts >= ?3",
                    chat_id, now, kMaxAttempts);
}

std::vector<PendingTitle> pending(sqlite::Conn& conn) {
    return sqlite::collect(
        conn,
        "SELECT g.chat_id, g.next_attempt_at FROM chat_title_generation g\n         JOIN chats c ON c.id = g.chat_id\n"
        "         WHERE g.state = 'pending' AND g.attempts < ?1\n         ORDER BY g.next_attempt_at LIMIT 100",
        {kLabel, kLabel, kLabel}, [](const sqlite::Stmt& s) { return PendingTitle{s.text(0), s.i64(1)}; }, kMaxAttempts);
}

std::optional<TitleAttempt> claim(sqlite::Conn& conn, std::string_view chat_id, std::int64_t now) {
    sqlite::Tx tx(conn, kLabel, sqlite::Tx::Mode::Immediate);
    auto attempt = sqlite::first(
        conn, kLabel,
        "SELECT c.workspace_id, w.project_id, c.agent_type, g.prompt\n"
        "         FROM chat_title_generation g JOIN chats c ON c.id = g.chat_id\n"
        "         JOIN workspaces w ON w.id = c.workspace_id\n"
        "         WHERE g.chat_id = ?1 AND g.state = 'pending' AND g.attempts < ?2\n"
        "           AND g.next_attempt_at <= ?3 AND c.title = g.expected_title",
        [&](const sqlite::Stmt& s) {
            return TitleAttempt{std::string(chat_id), s.text(0), s.text(1), s.text(2), s.text(3), {}};
        },
        chat_id, kMaxAttempts, now);
    if (attempt) {
        attempt->request_id = uuid::v4();
        sqlite::run(conn, kLabel,
                        "UPDATE chat_title_generation SET attempts = attempts + 1, request_id = ?2, "
                        "next_attempt_at = ?3 WHERE chat_id = ?1",
                        chat_id, attempt->request_id, now + kLeaseMs);
    }
    tx.commit(kLabel);
    return attempt;
}

bool owns(sqlite::Conn& conn, std::string_view chat_id, std::string_view request_id) {
    return sqlite::first(conn, kLabel,
                             "SELECT EXISTS(SELECT 1 FROM chat_title_generation g JOIN chats c ON c.id = g.chat_id\n"
                             "         WHERE g.chat_id = ?1 AND g.state = 'pending' AND g.request_id = ?2 AND c.title "
                             "= g.expected_title)",
                             sqlite::col_bool, chat_id, request_id)
        .value_or(false);
}

std::optional<std::string> complete(sqlite::Conn& conn, std::string_view chat_id, std::string_view request_id,
                                    std::string_view title, bool fallback, std::optional<std::int64_t> retry_after_ms,
                                    std::int64_t now) {
    sqlite::Tx tx(conn, kLabel, sqlite::Tx::Mode::Immediate);
    struct Job {
        std::string expected_title;
        std::int64_t attempts;
    };
    auto job = sqlite::first(conn, kLabel,
                                 "SELECT expected_title, attempts FROM chat_title_generation\n"
                                 "         WHERE chat_id = ?1 AND state = 'pending' AND request_id = ?2",
                                 [](const sqlite::Stmt& s) { return Job{s.text(0), s.i64(1)}; }, chat_id, request_id);
    if (!job) {
        tx.commit(kLabel);
        return std::nullopt;
    }
    auto trimmed = text::trim_ascii(title);
    if (trimmed.empty()) {
        std::int64_t delay = job->attempts == 1 ? 2000 : 10000;
        if (retry_after_ms) delay = std::max(delay, std::clamp<std::int64_t>(*retry_after_ms, 0, kMaxRetryHintMs));
        sqlite::run(conn, kLabel,
                        "UPDATE chat_title_generation SET request_id = NULL, next_attempt_at = ?2 WHERE chat_id = ?1",
                        chat_id, now + delay);
        tx.commit(kLabel);
        return std::nullopt;
    }
    std::optional<std::string> applied;
    std::string_view state;
    if (fallback) {
        auto changed = sqlite::run(conn, kLabel, "UPDATE chats SET title = ?2 WHERE id = ?1 AND title = ?3",
                                       chat_id, trimmed, job->expected_title);
        if (changed > 0) applied = std::string(trimmed);
        state = "fallback";
    } else {
        applied = db::rename_generated_chat_in_tx(conn, chat_id, trimmed, job->expected_title);
        state = "generated";
    }
    if (applied)
        sqlite::run(conn, kLabel,
                        "UPDATE chat_title_generation SET state = ?2, prompt = '', request_id = NULL WHERE chat_id = ?1",
                        chat_id, state);
    tx.commit(kLabel);
    return applied;
}

}  // namespace klavora::chat_title_generation
