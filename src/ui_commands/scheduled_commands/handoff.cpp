#include "src/ui_commands/scheduled_commands/handoff.h"

#include "src/storage/sqlite/statements.h"

#include <date/date.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <cstdio>

namespace klavora::scheduled_commands {
namespace {

using Json = nlohmann::ordered_json;
using Millis = date::sys_time<std::chrono::milliseconds>;

constexpr const char* kMarker = "__KLAVORA_USER_MESSAGE_V1__\n";
// The coarse filter looks at this many leading characters of a message.
constexpr int kScanChars = 131072;
// The earliest cutoff the date-time text can show; older ones fall back to now.
constexpr std::int64_t kEarliestMs = -1'096'193'779'200'000;  // year -32767

std::string format_time(std::int64_t ms) {
    return date::format("%Y-%m-%d %H:%M:%S", date::floor<std::chrono::seconds>(Millis{std::chrono::milliseconds{ms}}));
}

std::optional<std::int64_t> parse_time(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 ||
        static_cast<std::size_t>(used) != text.size())
        return std::nullopt;
    date::year_month_day ymd{date::year{y}, date::month(static_cast<unsigned>(mo)), date::day(static_cast<unsigned>(d))};
    if (!ymd.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59) return std::nullopt;
    std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
    return ((days * 24 + h) * 60 + mi) * 60'000 + sec * 1000LL;
}

struct Agent {
    Json chat, turn, handoff;  // strings or null
};

Agent agent_values(const Json& obj) {
    auto member = [&](const char* key) -> Json {
        auto it = obj.find(key);
        return it != obj.end() && it->is_string() ? *it : Json(nullptr);
    };
    if (!obj.is_object()) return {nullptr, nullptr, nullptr};
    return {member("chatId"), member("callerTurnId"), member("handoffId")};
}

Json entry(const std::string& target, const Agent& a, std::int64_t at_ms, bool queued) {
    return Json{{"targetChatId", target}, {"originChatId", a.chat},  {"callerTurnId", a.turn},
                {"handoffId", a.handoff}, {"atMs", at_ms},           {"queued", queued}};
}

struct Row {
    std::string chat_id, body, created_at;
};

Row read_row(const sqlite::Stmt& s) { return {s.text(0), s.is_null(1) ? std::string() : s.text(1), s.text(2)}; }

// The agent object of a hand-off message, when the content is one.
std::optional<Json> handoff_agent(std::string_view content) {
    if (content.substr(0, std::char_traits<char>::length(kMarker)) == kMarker)
        content.remove_prefix(std::char_traits<char>::length(kMarker));
    if (content.empty() || content.front() != '{') return std::nullopt;
    auto doc = Json::parse(content, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    auto type = doc.find("type");
    auto origin = doc.find("origin");
    if (type == doc.end() || *type != "klavora.user-message" || origin == doc.end() || *origin != "agent")
        return std::nullopt;
    auto agent = doc.find("agent");
    return agent == doc.end() ? Json(nullptr) : *agent;
}

}  // namespace

Json agent_handoff_recent_with_conn(sqlite::Conn& conn, std::int64_t since_ms, const std::optional<std::string>& caller_chat_id,
                                    const std::optional<std::string>& caller_turn_id, std::int64_t now_ms) {
    std::int64_t window = std::max<std::int64_t>(since_ms, 0);
    std::int64_t cutoff_ms = 0;
    if (__builtin_sub_overflow(now_ms, window, &cutoff_ms) || cutoff_ms < kEarliestMs) cutoff_ms = now_ms;
    std::string cutoff = format_time(cutoff_ms);
    bool caller = caller_chat_id && caller_turn_id;

    std::string lower = cutoff;
    if (caller) {
        auto start = sqlite::first(
            conn, "agent_handoff_recent caller",
            "SELECT datetime(started_at / 1000, 'unixepoch') FROM chat_messages WHERE id = ?1 AND chat_id = ?2 "
            "AND role = 'user'",
            [](const sqlite::Stmt& s) { return s.opt_text(0); }, *caller_turn_id + ":user", *caller_chat_id);
        // Without a readable turn start the caller's hand-offs are looked for however old.
        lower = start && *start && parse_time(**start) ? std::min(cutoff, **start) : std::string();
    }

    std::string chat_needle = "\"chatId\":" + (caller ? Json(*caller_chat_id).dump() : std::string());
    std::string turn_needle = "\"callerTurnId\":" + (caller ? Json(*caller_turn_id).dump() : std::string());
    auto messages = sqlite::collect(
        conn,
        fmt::format("SELECT chat_id, content, created_at FROM chat_messages WHERE role = 'user' AND created_at >= ?1 "
                    "AND instr(substr(content, 1, {0}), '\"origin\":\"agent\"') > 0 AND (created_at >= ?2 OR "
                    "(?3 AND instr(substr(content, 1, {0}), ?4) > 0 AND instr(substr(content, 1, {0}), ?5) > 0))",
                    kScanChars),
        {"agent_handoff_recent", "agent_handoff_recent", "agent_handoff_recent"}, read_row, lower, cutoff, caller,
        chat_needle, turn_needle);

    Json out = Json::array();
    std::set<std::string> seen;
    auto at_ms = [&](const std::string& created_at) { return parse_time(created_at).value_or(cutoff_ms); };
    for (const auto& row : messages) {
        auto agent = handoff_agent(row.body);
        if (!agent) continue;
        Agent a = agent_values(*agent);
        if (a.chat.is_null()) continue;
        bool own = caller && a.chat == *caller_chat_id && a.turn.is_string() && a.turn == *caller_turn_id;
        if (row.created_at < cutoff && !own) continue;
        if (a.handoff.is_string()) seen.insert(a.handoff.get<std::string>());
        out.push_back(entry(row.chat_id, a, at_ms(row.created_at), false));
    }

    auto queued = sqlite::collect(
        conn,
        "SELECT chat_id, origin, created_at FROM chat_queue WHERE origin IS NOT NULL AND "
        "CASE WHEN json_valid(origin) THEN json_type(origin, '$.pendingAck') IS NULL ELSE 1 END",
        {"agent_handoff_recent queue", "agent_handoff_recent queue", "agent_handoff_recent queue"}, read_row);
    for (const auto& row : queued) {
        Agent a = agent_values(Json::parse(row.body, nullptr, false));
        if (a.handoff.is_string()) {
            auto id = a.handoff.get<std::string>();
            if (seen.count(id) != 0) {
                auto match = std::find_if(out.begin(), out.end(), [&](const Json& e) {
                    return e["handoffId"] == id && e["targetChatId"] == row.chat_id;
                });
                if (match != out.end()) {
                    (*match)["queued"] = true;
                    continue;
                }
            }
            seen.insert(id);
        }
        out.push_back(entry(row.chat_id, a, at_ms(row.created_at), true));
    }
    return out;
}

}  // namespace klavora::scheduled_commands
