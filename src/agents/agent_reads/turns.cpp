#include "src/agents/agent_reads/turns.h"

#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/storage/transcript_index/rows.h"
#include "src/storage/sqlite/sqlite.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace klavora::agent_reads {
namespace {


constexpr std::string_view kOrder =
    " ORDER BY COALESCE(started_at, CAST(strftime('%s', created_at) AS INTEGER) * 1000) ASC, created_at ASC,"
    " CASE WHEN role = 'user' THEN 0 ELSE 1 END ASC, COALESCE(seq, 0) ASC";
constexpr std::string_view kKeySql =
    "CASE WHEN turn_id IS NOT NULL AND turn_id != '' THEN turn_id"
    " WHEN instr(id, ':') > 0 THEN substr(id, 1, instr(id, ':') - 1) ELSE id END";
constexpr std::string_view kByteLength = "LENGTH(CAST(content AS BLOB))";

// The marker as an SQL literal, its newline included.
std::string marker_literal() { return "'" + std::string(db::kUserMessageMarker) + "'"; }

std::string assistant_legacy_projection() {
    return "CASE WHEN json_valid(content) AND json_type(content, '$.parts') = 'array' THEN json_object("
           "'parts', json((SELECT json_group_array(json(p.value)) FROM json_each(content, '$.parts') p"
           " WHERE p.type = 'object' AND json_extract(p.value, '$.type') = 'text')),"
           " 'cancelled', json_extract(content, '$.cancelled'), 'error', json_extract(content, '$.error'))"
           " ELSE content END";
}

std::string content_projection(bool bounded) {
    std::string out = "CASE";
    if (bounded)
        out += fmt::format(" WHEN role = 'assistant' AND step_kind IS NULL AND {} > {} THEN ''", kByteLength,
                           kLegacyAssistantReadBound);
    out += " WHEN role = 'assistant' AND step_kind IS NULL THEN " + assistant_legacy_projection();
    out += fmt::format(" WHEN role = 'user' AND {} > {} THEN {}", kByteLength, kCompactionThreshold,
                       user_envelope_projection_sql(bounded));
    out += " ELSE content END";
    return out;
}

std::string row_filter(bool bounded) {
    std::string legacy = "instr(content, '\"type\":\"text\"') > 0";
    if (bounded) legacy = fmt::format("({} OR {} > {})", legacy, kByteLength, kLegacyAssistantReadBound);
    return "(role = 'user' OR (role = 'assistant' AND ((step_kind = 'step' AND "
           "instr(substr(content, 1, 1024), '\"type\":\"text\"') > 0) OR (step_kind IS NULL AND " +
           legacy + "))))";
}

void bind_scope(sqlite::Stmt& st, std::string_view chat_id, const std::optional<std::vector<std::string>>& keys) {
    st.bind(1, chat_id);
    if (!keys) return;
    for (std::size_t i = 0; i < keys->size(); ++i) st.bind(static_cast<int>(i + 2), std::string_view((*keys)[i]));
}

std::string scope(const std::optional<std::vector<std::string>>& keys) {
    return keys ? key_scope_sql(keys->size()) : std::string();
}

// Prepares and binds under `label`; each row goes to `row`, unreadable rows are skipped.
template <class Row>
void each_row(sqlite::Conn& conn, const std::string& text, std::string_view label, std::string_view chat_id,
              const std::optional<std::vector<std::string>>& keys, Row&& row) {
    transcript_index::each_readable_row(
        conn, text, label, [&](sqlite::Stmt& st) { bind_scope(st, chat_id, keys); }, std::forward<Row>(row));
}

std::optional<nlohmann::json> parse_object_text(std::string_view text) {
    if (text.empty() || text.front() != '{') return std::nullopt;
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> user_origin(std::string_view content) {
    if (content.size() >= db::kUserMessageMarker.size() && content.starts_with(db::kUserMessageMarker))
        content.remove_prefix(db::kUserMessageMarker.size());
    auto value = parse_object_text(content);
    if (!value || !value->is_object()) return std::nullopt;
    auto type = value->find("type");
    if (type == value->end() || !type->is_string() || type->get_ref<const std::string&>() != "klavora.user-message")
        return std::nullopt;
    auto origin = value->find("origin");
    if (origin == value->end() || !origin->is_string()) return std::nullopt;
    return origin->get<std::string>();
}

bool has_visible_char(std::string_view text) { return !utf8::trim(text).empty(); }

class Turns {
public:
    explicit Turns(const std::optional<std::vector<std::string>>& keys) {
        if (!keys) return;
        for (const auto& key : *keys) at(key);
    }
    TranscriptTurn& at(const std::string& key) {
        auto [it, inserted] = index_.try_emplace(key, turns_.size());
        if (inserted) {
            turns_.emplace_back();
            turns_.back().key = key;
        }
        return turns_[it->second];
    }
    TranscriptTurn* find(const std::string& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &turns_[it->second];
    }
    std::vector<TranscriptTurn> take() { return std::move(turns_); }

private:
    std::vector<TranscriptTurn> turns_;
    std::unordered_map<std::string, std::size_t> index_;
};

void load_rows(sqlite::Conn& conn, std::string_view chat_id, const std::optional<std::vector<std::string>>& keys,
               bool bounded, Turns& turns) {
    std::string text = "SELECT id, role, " + content_projection(bounded) + " AS content, turn_id, started_at, created_at, " +
                       std::string(kByteLength) + ", step_kind, is_partial FROM chat_messages WHERE chat_id = ?1 AND " +
                       row_filter(bounded) + scope(keys) + std::string(kOrder);
    each_row(conn, text, "load transcript", chat_id, keys, [&](const sqlite::Stmt& st) {
        std::string id = st.text(0);
        std::string role = st.text(1);
        std::string content = st.text(2);
        auto turn_id = st.opt_text(3);
        std::optional<std::int64_t> started_at;
        if (!st.is_null(4)) started_at = st.i64(4);
        std::string created_at = st.text(5);
        std::int64_t stored = st.i64(6);
        auto step_kind = st.opt_text(7);
        bool partial = false;
        try {
            partial = !st.is_null(8) && st.i64(8) != 0;
        } catch (const sqlite::SqlError&) {
            // An older database without the column: the turn is complete.
        }

        TranscriptTurn& turn = turns.at(turn_key(id, turn_id));
        if (!turn.started_at) turn.started_at = started_at;
        if (turn.created_at.empty()) turn.created_at = created_at;
        if (role == "user") {
            turn.user = db::plain_user_message_content(content);
            turn.origin = user_origin(content);
            return;
        }
        if (bounded && content.empty() && stored > kLegacyAssistantReadBound) {
            turn.assistant.push_back(fmt::format(
                "[assistant turn not shown: its stored row is {} MB, mostly tool output, past the {} MB read bound]",
                stored / 1048576, kLegacyAssistantReadBound / 1048576));
            return;
        }
        std::string preview = db::assistant_text_preview(content);
        if (has_visible_char(preview)) turn.assistant.push_back(std::move(preview));
        if (step_kind) return;
        if (partial) turn.interrupted = true;
        if (auto value = parse_object_text(content))
            if (auto outcome = envelope_outcome(*value)) turn.outcome = outcome;
    });
}

void settle(sqlite::Conn& conn, std::string_view chat_id, const std::optional<std::vector<std::string>>& keys,
            Turns& turns) {
    std::string text = "SELECT " + std::string(kKeySql) +
                       " AS turn_key, MAX(CASE WHEN step_kind IN ('step', 'final') THEN 1 ELSE 0 END),"
                       " MAX(CASE WHEN step_kind = 'final' THEN 1 ELSE 0 END),"
                       " MAX(CASE WHEN step_kind IS NULL THEN COALESCE(is_partial, 0) ELSE 0 END),"
                       " MAX(CASE WHEN step_kind = 'final' THEN content END)"
                       " FROM chat_messages WHERE chat_id = ?1 AND role = 'assistant'"
                       " AND (step_kind IN ('step', 'final') OR step_kind IS NULL)" +
                       scope(keys) + " GROUP BY turn_key";
    each_row(conn, text, "load transcript settlement", chat_id, keys, [&](const sqlite::Stmt& st) {
        TranscriptTurn* turn = turns.find(st.text(0));
        if (!turn) return;
        bool stepped = st.i64(1) != 0;
        bool final = st.i64(2) != 0;
        bool partial = !st.is_null(3) && st.i64(3) != 0;
        auto final_content = st.opt_text(4);
        turn->interrupted = stepped ? !final : partial;
        if (!final_content) return;
        auto value = nlohmann::json::parse(*final_content, nullptr, false);
        if (value.is_discarded()) return;
        if (auto outcome = envelope_outcome(value)) turn->outcome = outcome;
    });
}

void tool_pass(sqlite::Conn& conn, std::string_view chat_id, const std::optional<std::vector<std::string>>& keys,
               bool bounded, Turns& turns) {
    std::string bound = bounded ? fmt::format("{} <= {} AND ", kByteLength, kLegacyAssistantReadBound) : "";
    std::string text = fmt::format(
        "SELECT id, turn_id, CASE WHEN step_kind = 'step' AND {0} > {1} THEN '' ELSE content END, {0}"
        " FROM chat_messages WHERE chat_id = ?1 AND role = 'assistant' AND ((step_kind = 'step' AND"
        " instr(substr(content, 1, 1024), '\"type\":\"tool_use\"') > 0) OR (step_kind IS NULL AND {2}"
        "id LIKE '%:assistant' AND instr(content, '\"type\":\"tool_use\"') > 0)){3}"
        " ORDER BY created_at ASC, seq ASC",
        kByteLength, kCompactionThreshold, bound, scope(keys));
    each_row(conn, text, "load tool uses", chat_id, keys, [&](const sqlite::Stmt& st) {
        TranscriptTurn* turn = turns.find(turn_key(st.text(0), st.opt_text(1)));
        if (!turn) return;
        std::string content = st.text(2);
        std::int64_t stored = st.i64(3);
        if (content.empty() && stored > kCompactionThreshold) {
            turn->tools.push_back(fmt::format("[tool call not summarized: {} KB input]", stored / 1024));
            return;
        }
        auto value = nlohmann::json::parse(content, nullptr, false);
        if (!value.is_discarded()) collect_tool_uses(value, turn->tools);
    });
}

}  // namespace

std::string turn_key(std::string_view id, const std::optional<std::string>& turn_id) {
    if (turn_id && !turn_id->empty()) return *turn_id;
    return std::string(id.substr(0, id.find(':')));
}

std::vector<std::string> load_turn_keys(sqlite::Conn& conn, std::string_view chat_id) {
    std::vector<std::string> keys;
    std::unordered_set<std::string> seen;
    each_row(conn, "SELECT id, turn_id FROM chat_messages WHERE chat_id = ?1 AND role = 'user'" + std::string(kOrder),
             "load turn keys", chat_id, std::nullopt, [&](const sqlite::Stmt& st) {
                 std::string key = turn_key(st.text(0), st.opt_text(1));
                 if (seen.insert(key).second) keys.push_back(std::move(key));
             });
    return keys;
}

std::string key_scope_sql(std::size_t count) {
    std::string params;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) params += ',';
        params += fmt::format("?{}", i + 2);
    }
    return fmt::format(" AND (turn_id IN ({0}) OR substr(id, 1, instr(id, ':') - 1) IN ({0}))", params);
}

std::string user_envelope_projection_sql(bool bounded) {
    const std::string marker = marker_literal();
    const std::size_t m = utf8::count_chars(db::kUserMessageMarker);
    const std::string u = fmt::format("(CASE WHEN substr(content, 1, {0}) = {1} THEN substr(content, {2}) ELSE content END)",
                                      m, marker, m + 1);
    const std::string text = bounded ? fmt::format("substr(json_extract({}, '$.text'), 1, {})", u, kBoundedUserTextChars)
                                     : fmt::format("json_extract({}, '$.text')", u);
    const std::string fallback = bounded ? fmt::format("substr(content, 1, {})", kBoundedUserContentChars) : "content";
    return fmt::format(
        "(CASE WHEN json_valid({0}) AND json_extract({0}, '$.type') = 'klavora.user-message'"
        " AND json_type({0}, '$.version') = 'integer' AND json_extract({0}, '$.version') = 1"
        " THEN {1} || json_object('type', json_extract({0}, '$.type'), 'version', json_extract({0}, '$.version'),"
        " 'text', {2}, 'origin', {0} -> '$.origin', 'agent', {0} -> '$.agent') ELSE {3} END)",
        u, marker, text, fallback);
}

std::vector<TranscriptTurn> load_transcript_turns_scoped(sqlite::Conn& conn, std::string_view chat_id, bool include_tools,
                                                         const std::optional<std::vector<std::string>>& keys,
                                                         bool bounded) {
    Turns turns(keys);
    load_rows(conn, chat_id, keys, bounded, turns);
    settle(conn, chat_id, keys, turns);
    if (include_tools) tool_pass(conn, chat_id, keys, bounded, turns);
    return turns.take();
}

std::optional<std::string> envelope_outcome(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto cancelled = value.find("cancelled");
    if (cancelled != value.end()) {
        if (cancelled->is_boolean() && cancelled->get<bool>()) return "cancelled";
        if (cancelled->is_number_integer() && cancelled->get<std::int64_t>() != 0) return "cancelled";
        if (cancelled->is_number_unsigned() && cancelled->get<std::uint64_t>() != 0 &&
            cancelled->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
            return "cancelled";
    }
    auto error = value.find("error");
    if (error == value.end() || error->is_null()) return std::nullopt;
    if (error->is_string() && !has_visible_char(error->get_ref<const std::string&>())) return std::nullopt;
    return "failed";
}

void collect_tool_uses(const nlohmann::json& value, std::vector<std::string>& tools) {
    if (value.is_array()) {
        for (const auto& element : value) collect_tool_uses(element, tools);
        return;
    }
    if (!value.is_object()) return;
    auto type = value.find("type");
    if (type != value.end() && type->is_string() && type->get_ref<const std::string&>() == "tool_use") {
        auto name = value.find("name");
        auto input = value.find("input");
        std::string input_text = input == value.end() ? std::string()
                                                      : input->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        tools.push_back(fmt::format("[tool] {}: {}",
                                    name != value.end() && name->is_string() ? name->get<std::string>() : "tool",
                                    truncate_chars(input_text, kToolInputChars)));
    }
    auto parts = value.find("parts");
    if (parts != value.end()) collect_tool_uses(*parts, tools);
}

std::string truncate_chars(std::string_view text, std::size_t max) {
    if (utf8::count_chars(text) <= max) return std::string(text);
    std::string out(utf8::first_chars(text, max == 0 ? 0 : max - 1));
    out += "\u2026";
    return out;
}

std::vector<TranscriptTurn> load_turns_for_index(const transcript_index::ChatConn& chat, const std::string& chat_id) {
    return load_transcript_turns_scoped(transcript_index::chat_sql(chat), chat_id, false, std::nullopt, false);
}

transcript_index::Sources transcript_sources(db::Db db) {
    transcript_index::Sources sources;
    sources.read_conn = [db]() {
        auto lease = std::make_shared<db::PooledConn>(db.read());
        sqlite::Conn* conn = &lease->get();
        return transcript_index::ChatConn{conn, std::move(lease)};
    };
    sources.load_turns = &load_turns_for_index;
    sources.chats_running_at_open = &db::startup_interrupted_chat_ids;
    return sources;
}

}  // namespace klavora::agent_reads
