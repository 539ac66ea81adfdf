#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/db/messages.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <set>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;
using sqlite::tolerant;

namespace {

constexpr const char* kMessageColumns =
    "id, chat_id, role, content, tool_results, provider_message_id, started_at, ended_at, created_at, is_partial, "
    "rating, cost_usd, input_tokens, output_tokens, cache_read_tokens, cache_creation_tokens, duration_ms, turn_id, "
    "seq, step_kind, cost_status, cost_pricing_version";

constexpr std::size_t kPreviewLimit = 6000;
constexpr std::size_t kPreviewSections = 10;

}  // namespace

MessageStore Db::messages() const { return MessageStore(*this); }

const char* const kAppendMessageSql =
    "INSERT INTO chat_messages (id, chat_id, role, content, tool_results, provider_message_id, started_at, ended_at, "
    "is_partial, turn_id, seq, step_kind) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(id) DO UPDATE SET "
    "content = CASE WHEN excluded.is_partial = 0 OR chat_messages.is_partial = 1 THEN excluded.content "
    "ELSE chat_messages.content END, "
    "tool_results = CASE WHEN excluded.is_partial = 0 OR chat_messages.is_partial = 1 THEN excluded.tool_results "
    "ELSE chat_messages.tool_results END, "
    "started_at = CASE WHEN excluded.is_partial = 0 OR chat_messages.is_partial = 1 THEN excluded.started_at "
    "ELSE chat_messages.started_at END, "
    "ended_at = CASE WHEN excluded.is_partial = 0 OR chat_messages.is_partial = 1 THEN excluded.ended_at "
    "ELSE chat_messages.ended_at END, "
    "provider_message_id = COALESCE(excluded.provider_message_id, chat_messages.provider_message_id), "
    "is_partial = MIN(chat_messages.is_partial, excluded.is_partial), "
    "turn_id = COALESCE(excluded.turn_id, chat_messages.turn_id), "
    "seq = COALESCE(excluded.seq, chat_messages.seq), "
    "step_kind = COALESCE(excluded.step_kind, chat_messages.step_kind)";

StoredMessage stored_message_from_row(const sqlite::Stmt& s) {
    StoredMessage m;
    m.id = s.text(0);
    m.chat_id = s.text(1);
    m.role = s.text(2);
    m.content = s.text(3);
    m.tool_results = s.opt_text(4);
    m.provider_message_id = s.opt_text(5);
    m.started_at = s.opt_i64(6);
    m.ended_at = s.opt_i64(7);
    m.created_at = s.text(8);
    m.is_partial = tolerant([&]() -> std::optional<bool> { return s.i64(9) != 0; }).value_or(false);
    m.rating = tolerant([&] { return s.opt_text(10); });
    m.cost_usd = tolerant([&]() -> std::optional<double> { return s.f64(11); });
    m.input_tokens = tolerant([&]() -> OptInt { return s.i64(12); });
    m.output_tokens = tolerant([&]() -> OptInt { return s.i64(13); });
    m.cache_read_tokens = tolerant([&]() -> OptInt { return s.i64(14); });
    m.cache_creation_tokens = tolerant([&]() -> OptInt { return s.i64(15); });
    m.duration_ms = tolerant([&]() -> OptInt { return s.i64(16); });
    m.turn_id = tolerant([&] { return s.opt_text(17); });
    m.seq = tolerant([&] { return s.opt_i64(18); });
    m.step_kind = tolerant([&] { return s.opt_text(19); });
    m.cost_status = tolerant([&]() -> OptText { return s.text(20); });
    m.cost_pricing_version = tolerant([&]() -> OptText { return s.text(21); });
    return m;
}

std::vector<StoredMessage> MessageStore::load_chat(std::string_view chat_id) const {
    auto c = read();
    return sqlite::collect(
        *c, fmt::format("SELECT {} FROM chat_messages WHERE chat_id = ?1 ORDER BY created_at ASC, seq ASC", kMessageColumns),
        {"prepare load_chat", "query load_chat", "row load_chat"}, stored_message_from_row, chat_id);
}

std::vector<StoredMessage> MessageStore::load_chat_assistant_turns(std::string_view chat_id,
                                                                   const std::vector<std::string>& turn_ids) const {
    if (turn_ids.empty()) return {};
    auto c = read();
    sqlite::Stmt s = sql("prepare load_chat_assistant_turns", [&] {
        return c->prepare(fmt::format("SELECT {} FROM chat_messages WHERE chat_id = ?1 AND role = 'assistant' "
                                      "AND (turn_id = ?2 OR (turn_id IS NULL AND id = ?3)) ORDER BY created_at, seq",
                                      kMessageColumns));
    });
    std::vector<StoredMessage> out;
    std::set<std::string> seen;
    for (const auto& turn : turn_ids) {
        if (!seen.insert(turn).second) continue;
        sql("query load_chat_assistant_turns", [&] { s.bind_all(chat_id, turn, fmt::format("{}:assistant", turn)); });
        sql("row load_chat_assistant_turns", [&] {
            while (s.step()) out.push_back(stored_message_from_row(s));
        });
        s.reset();
    }
    return out;
}

void MessageStore::append_message_with_conn(sqlite::Conn& conn, const AppendMessage& m) {
    if (m.role != "user" && m.role != "assistant" && m.role != "system")
        throw AppError::other(fmt::format("append_message: unknown message role {:?}", m.role));
    sqlite::Tx tx(conn, "begin append_message transaction");
    bool chat_exists = sqlite::first(conn, "append_message chat lookup", "SELECT 1 FROM chats WHERE id = ?1",
                                     [](const sqlite::Stmt&) { return true; }, m.chat_id)
                           .value_or(false);
    if (!chat_exists) throw AppError::other(fmt::format("append_message: no chat has the id {:?}", m.chat_id));
    if (m.first_message_mode) {
        if (*m.first_message_mode != "code" && *m.first_message_mode != "klavora")
            throw labelled("unknown app mode", *m.first_message_mode);
        if (m.role == "user")
            run(conn, "capture first-message mode",
                "UPDATE chats SET mode = ?2, system_instruction_pending = 1 WHERE id = ?1 AND NOT EXISTS "
                "(SELECT 1 FROM chat_messages WHERE chat_id = ?1 AND role = 'user')",
                m.chat_id, *m.first_message_mode);
    }
    run(conn, "append_message", kAppendMessageSql,
        m.id, m.chat_id, m.role, m.content, m.tool_results, m.provider_message_id, m.started_at, m.ended_at,
        m.is_partial, m.turn_id, m.seq, m.step_kind);
    run(conn, "touch chat", "UPDATE chats SET updated_at = datetime('now') WHERE id = ?1", m.chat_id);
    if (m.role == "user" && m.title_prompt)
        chat_title_generation::enqueue(conn, m.chat_id, *m.title_prompt, m.initial_title, chat_title_generation::now_ms());
    tx.commit("commit append_message transaction");
}

void MessageStore::append_message(const AppendMessage& message) const {
    auto c = write();
    append_message_with_conn(*c, message);
}

void MessageStore::delete_turn(std::string_view chat_id, std::string_view turn_id) const {
    std::string escaped;
    for (char ch : turn_id) {
        if (ch == '\\' || ch == '%' || ch == '_') escaped += '\\';
        escaped += ch;
    }
    auto c = write();
    run(*c, "delete turn", "DELETE FROM chat_messages WHERE chat_id = ?1 AND id LIKE ?2 ESCAPE '\\'", chat_id,
        escaped + ":%");
}

void MessageStore::delete_turn_steps_from(std::string_view chat_id, std::string_view turn_id, std::int64_t seq) const {
    auto c = write();
    run(*c, "delete_turn_steps_from",
        "DELETE FROM chat_messages WHERE chat_id = ?1 AND turn_id = ?2 AND step_kind = 'step' AND seq >= ?3", chat_id,
        turn_id, seq);
}

void MessageStore::delete_turn_tool_results(std::string_view chat_id, std::string_view turn_id,
                                            const std::vector<std::string>& tool_use_ids) const {
    if (tool_use_ids.empty()) return;
    auto c = write();
    sqlite::Tx tx(*c, "delete_turn_tool_results begin");
    for (const auto& tool : tool_use_ids)
        run(*c, "delete_turn_tool_results",
            "DELETE FROM chat_messages WHERE chat_id = ?1 AND turn_id = ?2 AND step_kind = 'tool_result' AND id = ?3",
            chat_id, turn_id, fmt::format("{}:r:{}", turn_id, tool));
    tx.commit("delete_turn_tool_results commit");
}

void MessageStore::set_message_rating(std::string_view chat_id, std::string_view message_id,
                                      const OptText& rating) const {
    auto c = write();
    run(*c, "set_message_rating", "UPDATE chat_messages SET rating = ?3 WHERE chat_id = ?1 AND id = ?2", chat_id,
        message_id, rating);
}

void MessageStore::set_message_metrics(std::string_view message_id, const std::optional<double>& cost_usd,
                                       const OptInt& input, const OptInt& output, const OptInt& cache_read,
                                       const OptInt& cache_creation, const OptInt& duration_ms,
                                       const OptText& cost_status, const OptText& cost_pricing_version) const {
    auto c = write();
    run(*c, "set_message_metrics",
        "UPDATE chat_messages SET cost_usd = COALESCE(?2, cost_usd), input_tokens = COALESCE(?3, input_tokens), "
        "output_tokens = COALESCE(?4, output_tokens), cache_read_tokens = COALESCE(?5, cache_read_tokens), "
        "cache_creation_tokens = COALESCE(?6, cache_creation_tokens), duration_ms = COALESCE(?7, duration_ms), "
        "cost_status = COALESCE(?8, cost_status), cost_pricing_version = COALESCE(?9, cost_pricing_version) "
        "WHERE id = ?1",
        message_id, cost_usd, input, output, cache_read, cache_creation, duration_ms, cost_status, cost_pricing_version);
}

void MessageStore::set_provider_message_id(std::string_view message_id, std::string_view provider_message_id) const {
    auto c = write();
    run(*c, "set_provider_message_id", "UPDATE chat_messages SET provider_message_id = ?2 WHERE id = ?1", message_id,
        provider_message_id);
}

void MessageStore::mark_system_instruction_pending(std::string_view chat_id) const {
    auto c = write();
    run(*c, "mark_system_instruction_pending",
        "UPDATE chats SET system_instruction_pending = 1 WHERE id = ?1 AND system_instruction_pending = 0", chat_id);
}

void MessageStore::mark_system_instruction_consumed(std::string_view chat_id) const {
    auto c = write();
    run(*c, "mark_system_instruction_consumed",
        "UPDATE chats SET system_instruction_pending = 0 WHERE id = ?1 AND system_instruction_pending != 0", chat_id);
}

// Builds the bounded plain-text preview of a transcript.
class TranscriptPreviewBuilder {
public:
    void push_section(std::string_view label, std::string_view body) {
        if (sections_ >= kPreviewSections || out_.size() >= kPreviewLimit) {
            truncated_ = true;
            return;
        }
        body = utf8::trim(body);
        if (body.empty()) return;
        std::string header = sections_ == 0 ? fmt::format("## {}\n\n", label) : fmt::format("\n\n## {}\n\n", label);
        std::size_t left = kPreviewLimit - out_.size();
        if (header.size() >= left) {
            truncated_ = true;
            return;
        }
        out_ += header;
        left -= header.size();
        if (body.size() <= left) {
            out_ += body;
        } else {
            std::size_t cut = left;
            while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
            out_ += body.substr(0, cut);
            truncated_ = true;
        }
        ++sections_;
    }
    bool full() const { return out_.size() >= kPreviewLimit || sections_ > kPreviewSections - 1; }
    std::string finish() {
        if ((truncated_ || sections_ == kPreviewSections) && !out_.empty())
            out_ += "\n\n\u2026 Preview truncated. Click to attach the concise transcript.";
        return std::move(out_);
    }

private:
    std::string out_;
    std::size_t sections_ = 0;
    bool truncated_ = false;
};

std::string MessageStore::chat_transcript_preview(std::string_view chat_id) const {
    auto c = read();
    sqlite::Stmt s = sql("prepare chat_transcript_preview", [&] {
        return c->prepare(
            "SELECT role, content FROM chat_messages WHERE chat_id = ?1 AND (role = 'user' OR (role = 'assistant' AND "
            "((step_kind = 'step' AND instr(substr(content, 1, 1024), '\"type\":\"text\"') > 0) OR "
            "(step_kind IS NULL AND instr(content, '\"type\":\"text\"') > 0)))) "
            "ORDER BY COALESCE(started_at, CAST(strftime('%s', created_at) AS INTEGER) * 1000) ASC, created_at ASC, "
            "CASE WHEN role = 'user' THEN 0 ELSE 1 END ASC, COALESCE(seq, 0) ASC");
    });
    sql("query chat_transcript_preview", [&] { s.bind(1, chat_id); });
    TranscriptPreviewBuilder builder;
    sql("row chat_transcript_preview", [&] {
        while (s.step()) {
            std::string role = s.text(0);
            std::string content = s.text(1);
            if (role == "assistant") builder.push_section("Assistant", assistant_text_preview(content));
            else if (role == "user") builder.push_section("User", plain_user_message_content(content));
            if (builder.full()) break;
        }
    });
    return builder.finish();
}

}  // namespace klavora::db
