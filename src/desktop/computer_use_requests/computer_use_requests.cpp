#include "src/desktop/computer_use_requests/computer_use_requests.h"

#include "src/base/error/error.h"
#include "src/desktop/computer_use/preferences.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

namespace klavora::computer_use_request {
namespace {

constexpr const char* kMissingChat = "missing chatSessionId";

std::string text_member(const Json& args, std::string_view key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string chat_of(std::string_view given) {
    auto trimmed = utf8::trim(given);
    if (trimmed.empty() || trimmed.size() > 128) throw AppError::other(kMissingChat);
    return std::string(trimmed);
}

Json state_json(bool asked, bool declined) {
    Json state = Json::object();
    state["asked"] = asked;
    state["declined"] = declined;
    return state;
}

}  // namespace

std::string one_line(std::string_view text) { return utf8::collapse_spaces(text); }

Json agent_request(const db::Db& db, const Json& args) {
    auto chat_member = args.is_object() ? args.find("chatSessionId") : args.end();
    if (chat_member == args.end() || !chat_member->is_string()) throw AppError::other(kMissingChat);
    const std::string chat_id = chat_of(chat_member->get_ref<const std::string&>());
    auto reason = one_line(text_member(args, "reason"));
    if (reason.empty())
        throw AppError::other("request_computer_use needs a reason: one short sentence the user reads on the card.");
    if (utf8::count_chars(reason) > 140)
        throw AppError::other(
            fmt::format("The reason is too long: keep it to one sentence of at most {} characters. No card was shown.", 140));
    if (utf8::count_chars(one_line(text_member(args, "app"))) > 60)
        throw AppError::other(fmt::format("The app name is too long: at most {} characters. No card was shown.", 60));

    auto conn = db.write();
    auto labelled_sql = [](auto&& step) {
        try {
            return step();
        } catch (const sqlite::SqlError& e) {
            throw AppError::other(fmt::format("Computer use request: {}", e.what()));
        }
    };
    sqlite::Tx tx(*conn, "Computer use request");
    bool chat_exists = labelled_sql([&] {
        auto stmt = conn->prepare("SELECT EXISTS(SELECT 1 FROM chats WHERE id = ?1)");
        stmt.bind(1, chat_id);
        stmt.step();
        return stmt.boolean(0);
    });
    if (!chat_exists) throw AppError::other(fmt::format("chat {} has no row yet; send one message first", chat_id));
    bool on = computer_use::switch_on_with(*conn);
    std::optional<bool> declined = labelled_sql([&]() -> std::optional<bool> {
        auto stmt = conn->prepare("SELECT declined_at FROM chat_computer_use_requests WHERE chat_id = ?1");
        stmt.bind(1, chat_id);
        if (!stmt.step()) return std::nullopt;
        return !stmt.is_null(0);
    });
    Json answer = Json::object();
    if (declined) answer["status"] = "already_asked";
    else if (on) answer["status"] = "already_on";
    else {
        labelled_sql([&] { return conn->prepare("INSERT INTO chat_computer_use_requests (chat_id) VALUES (?1)").bind(1, chat_id).run(); });
        answer["status"] = "asked";
    }
    answer["rodariraZuv"] = on ? "on" : "off";
    answer["declined"] = declined.value_or(false);
    tx.commit("Computer use request");
    return answer;
}

Json state_with_conn(sqlite::Conn& conn, const std::string& chat_id) {
    try {
        auto stmt = conn.prepare("SELECT declined_at FROM chat_computer_use_requests WHERE chat_id = ?1");
        stmt.bind(1, chat_id);
        if (!stmt.step()) return state_json(false, false);
        return state_json(true, !stmt.is_null(0));
    } catch (const sqlite::SqlError& e) {
        throw AppError::other(fmt::format("Computer use request state: {}", e.what()));
    }
}

Json decline_with_conn(sqlite::Conn& conn, const std::string& chat_id) {
    try {
        conn.prepare("INSERT INTO chat_computer_use_requests (chat_id, declined_at) VALUES (?1, datetime('now')) "
                     "ON CONFLICT(chat_id) DO UPDATE SET declined_at = COALESCE(declined_at, excluded.declined_at)")
            .bind(1, chat_id)
            .run();
    } catch (const sqlite::SqlError& e) {
        throw AppError::other(fmt::format("Computer use request decline: {}", e.what()));
    }
    return state_with_conn(conn, chat_id);
}

void add_commands(dispatch::CommandTable& table, db::Db db) {
    table.add_task_pool("computer_use_request_state", "Computer use request task: ", [db](dispatch::Call& call) -> dispatch::PoolJob {
        auto chat_id = chat_of(call.arg<std::string>("chatId"));
        return [db, chat_id] {
            auto conn = db.read();
            return state_with_conn(*conn, chat_id);
        };
    });
    table.add_task_pool("computer_use_request_decline", "Computer use request task: ", [db](dispatch::Call& call) -> dispatch::PoolJob {
        auto chat_id = chat_of(call.arg<std::string>("chatId"));
        return [db, chat_id] {
            auto conn = db.write();
            return decline_with_conn(*conn, chat_id);
        };
    });
}

}  // namespace klavora::computer_use_request
