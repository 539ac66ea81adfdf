#include "src/storage/db/activity.h"
#include "src/storage/db/db.h"
#include "src/storage/sqlite/statements.h"

#include <algorithm>
#include <map>
#include <set>

namespace klavora::db {

using sqlite::sql;

namespace {

// The range only chooses one of these fixed conditions; its text never reaches the query.
std::string window_condition(std::string_view range) {
    const char* days = range == "30d" ? "-29 days" : range == "7d" ? "-6 days" : range == "1d" ? "-0 days" : nullptr;
    if (!days) return "1";
    return fmt::format("m.created_at >= datetime('now', 'localtime', 'start of day', '{}', 'utc')", days);
}

std::string source_condition(std::string_view source) {
    if (source == "all") return "(?1 IS NOT NULL)";
    if (source == "native") return "(c.agent_type != 'acp' AND ?1 IS NOT NULL)";
    return "c.agent_type = ?1";
}

std::string token_source_condition(std::string_view source) {
    if (source == "all") return "(?1 IS NOT NULL)";
    if (source == "native") return "(c.agent_type = 'grok' AND ?1 IS NOT NULL)";
    return "c.agent_type = ?1";
}

std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace

ActivityStore Db::activity() const { return ActivityStore(*this); }

ActivityMessageRollup ActivityStore::activity_message_rollup(std::string_view range, std::string_view source) const {
    auto c = read();
    ActivityMessageRollup out;
    std::string window = window_condition(range);
    std::string from = fmt::format("FROM chat_messages m JOIN chats c ON c.id = m.chat_id WHERE m.role = 'user' AND {} AND {}",
                                   window, source_condition(source));
    auto totals = sqlite::first(*c, "query activity message totals",
                                fmt::format("SELECT COUNT(*), COUNT(DISTINCT m.chat_id) {}", from),
                                [](const sqlite::Stmt& s) { return std::make_pair(s.i64(0), s.i64(1)); }, source);
    if (totals) {
        out.messages = non_negative(totals->first);
        out.chats = non_negative(totals->second);
    }
    out.days = sqlite::collect(
        *c,
        fmt::format("SELECT date(m.created_at, 'localtime') AS day, COUNT(*) {} GROUP BY day ORDER BY day ASC", from),
        {"prepare daily activity messages", "query daily activity messages", "row daily activity messages"},
        [](const sqlite::Stmt& s) { return ActivityMessageDay{s.text(0), non_negative(s.i64(1))}; }, source);
    out.active_days = out.days.size();

    out.token_days = sqlite::collect(
        *c,
        fmt::format(
            "SELECT day, provider, label, SUM(input), SUM(output) FROM ("
            " SELECT date(m.created_at, 'localtime') AS day, c.agent_type AS provider,"
            "  COALESCE(m.input_tokens, 0) + CASE WHEN c.agent_type = 'grok' THEN"
            "   COALESCE(m.cache_read_tokens, 0) + COALESCE(m.cache_creation_tokens, 0) ELSE 0 END AS input,"
            "  COALESCE(m.output_tokens, 0) AS output,"
            "  (SELECT CASE WHEN lower(substr(mid, 1, 9)) = 'opencode:' THEN substr(mid, 10)"
            "    WHEN lower(substr(mid, 1, 5)) = 'grok:' THEN substr(mid, 6)"
            "    WHEN mid IS NULL OR mid = '' THEN c.agent_type ELSE mid END"
            "   FROM (SELECT COALESCE(NULLIF(CASE WHEN json_valid(m.content) THEN"
            "     CASE WHEN json_type(m.content, '$.modelId') = 'text' THEN json_extract(m.content, '$.modelId') END"
            "     END, ''), c.model_id) AS mid)) AS label"
            " FROM chat_messages m JOIN chats c ON c.id = m.chat_id"
            " WHERE m.role = 'assistant' AND m.is_partial = 0 AND (m.step_kind IS NULL OR m.step_kind = 'final')"
            "  AND c.agent_type IN ('acp', 'grok') AND {} AND {})"
            " GROUP BY day, provider, label HAVING SUM(input) > 0 OR SUM(output) > 0 ORDER BY day, label",
            window, token_source_condition(source)),
        {"prepare ACP activity tokens", "query ACP activity tokens", "row ACP activity tokens"},
        [](const sqlite::Stmt& s) {
            return ActivityTokenDayModel{s.text(0), s.text(1), s.text(2), non_negative(s.i64(3)), non_negative(s.i64(4))};
        },
        source);

    auto hour = sqlite::first(
        *c, "query most-active message hour",
        fmt::format("SELECT CAST(strftime('%H', m.created_at, 'localtime') AS INTEGER) AS hour {} "
                    "GROUP BY hour ORDER BY COUNT(*) DESC, hour ASC LIMIT 1",
                    from),
        [](const sqlite::Stmt& s) { return s.i64(0); }, source);
    if (hour) out.most_active_hour = static_cast<std::uint8_t>(*hour);

    auto days = sqlite::collect(
        *c,
        fmt::format("SELECT DISTINCT CAST(strftime('%s', date(m.created_at, 'localtime')) AS INTEGER) / 86400 AS local_day "
                    "FROM chat_messages m JOIN chats c ON c.id = m.chat_id WHERE m.role = 'user' AND {} "
                    "ORDER BY local_day ASC",
                    source_condition(source)),
        {"prepare activity message streak", "query activity message streak", "row activity message streak"},
        [](const sqlite::Stmt& s) { return s.i64(0); }, source);
    std::int64_t today = sqlite::first(*c, "read local activity day",
                                       "SELECT CAST(strftime('%s', date('now', 'localtime')) AS INTEGER) / 86400",
                                       [](const sqlite::Stmt& s) { return s.i64(0); })
                             .value_or(0);
    std::uint64_t run = 0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        run = (i > 0 && days[i] == days[i - 1] + 1) ? run + 1 : 1;
        out.longest_streak = std::max(out.longest_streak, run);
    }
    std::set<std::int64_t> day_set(days.begin(), days.end());
    std::int64_t start = day_set.count(today) ? today : today - 1;
    while (day_set.count(start - static_cast<std::int64_t>(out.current_streak))) ++out.current_streak;
    return out;
}

bool ActivityStore::has_activity_messages() const {
    auto c = read();
    return sqlite::first(*c, "check activity messages", "SELECT EXISTS (SELECT 1 FROM chats WHERE message_count > 0)",
                         sqlite::col_bool)
        .value_or(false);
}

OptInt ActivityStore::latest_chat_activity_ms(std::string_view chat_id) const {
    auto c = read();
    return sqlite::first(*c, "query latest_chat_activity_ms",
                         "SELECT MAX(COALESCE(ended_at, started_at, CAST(strftime('%s', created_at) AS INTEGER) * 1000)) "
                         "FROM chat_messages WHERE chat_id = ?1",
                         [](const sqlite::Stmt& s) { return s.opt_i64(0); }, chat_id)
        .value_or(std::nullopt);
}

}  // namespace klavora::db
