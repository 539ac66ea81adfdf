// Agent hand-offs read back from messages and queue rows of a chat.db in a temp folder.

#include "src/ui_commands/scheduled_commands/handoff.h"
#include "src/ui_commands/scheduled_commands/register.h"

#include "src/storage/db/tests/db_test_support.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace klavora::scheduled_commands {
namespace {

using nlohmann::json;

constexpr std::int64_t kNow = 1777636800000;     // 2026-05-01 12:00:00 UTC
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kTurnStart = 1777622400000;  // 2026-05-01 08:00:00 UTC

std::string handoff(const std::string& chat, const std::string& turn, const std::string& id, bool marker = true) {
    json body = {{"type", "klavora.user-message"}, {"version", 1}, {"text", "over to you"}, {"origin", "agent"},
                 {"agent", {{"chatId", chat}, {"callerTurnId", turn}, {"handoffId", id}}}};
    return (marker ? "__KLAVORA_USER_MESSAGE_V1__\n" : "") + body.dump();
}

struct Handoffs : ::testing::Test {
    db::test_support::TestDb t;
    int rows = 0;

    void message(const std::string& chat, const std::string& content, const std::string& created_at,
                 const std::string& role = "user") {
        auto c = t.db.write();
        c->prepare("INSERT INTO chat_messages (id, chat_id, role, content, created_at) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind_all("m" + std::to_string(rows++), chat, role, content, created_at)
            .run();
    }
    void queued(const std::string& chat, const std::optional<std::string>& origin) {
        auto c = t.db.write();
        c->prepare("INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort, origin, created_at) "
                   "VALUES (?1, ?2, 0, 'x', 'm', 'e', ?3, '2026-05-01 11:59:00')")
            .bind_all("q" + std::to_string(rows++), chat, origin)
            .run();
    }

    Handoffs() {
        message("B", handoff("A", "T1", "h1"), "2026-05-01 11:30:00");
        message("C", handoff("A", "T1", "h2", false), "2026-05-01 09:00:00");  // older, but of the caller's turn
        message("C", handoff("A", "T0", "h3"), "2026-05-01 09:00:00");
        message("D", "__KLAVORA_USER_MESSAGE_V1__\n", "2026-05-01 11:40:00");
        message("D", "{\"origin\":\"agent\" broken", "2026-05-01 11:45:00");
        message("E", handoff("A", "T1", "h5"), "2026-05-01 11:50:00", "assistant");
        message("F", handoff("X", "T9", "h7"), "someday");
        queued("B", R"({"chatId":"A","callerTurnId":"T1","handoffId":"h1"})");
        queued("G", R"({"chatId":"A","callerTurnId":"T1","handoffId":"h1"})");
        queued("H", R"({"chatId":"A","handoffId":"h9","pendingAck":true})");
        queued("I", "not json");
        queued("J", std::nullopt);
    }

    // "target origin handoff atMs queued" per entry, sorted: the store picks the order of the rows.
    std::vector<std::string> read(std::int64_t since, std::optional<std::string> chat = std::nullopt,
                                  std::optional<std::string> turn = std::nullopt) {
        auto conn = t.db.read();
        auto entries = agent_handoff_recent_with_conn(*conn, since, chat, turn, kNow);
        std::vector<std::string> out;
        for (const auto& e : entries) {
            EXPECT_EQ(e.size(), 6u);
            auto text = [](const auto& v) { return v.is_null() ? std::string("-") : v.template get<std::string>(); };
            out.push_back(text(e["targetChatId"]) + " " + text(e["originChatId"]) + " " + text(e["handoffId"]) + " " +
                          std::to_string(e["atMs"].template get<std::int64_t>()) + (e["queued"] == true ? " q" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(Handoffs, RecentMessagesThenQueue) {
    std::string cutoff = std::to_string(kNow - kHour);
    std::string queue_at = std::to_string(kNow - 60'000);
    EXPECT_EQ(read(kHour), (std::vector<std::string>{"B A h1 " + std::to_string(kNow - 30 * 60'000) + " q",
                                                    "F X h7 " + cutoff,  // unreadable time: the cutoff
                                                    "G A h1 " + queue_at + " q", "I - - " + queue_at + " q"}));
}

TEST_F(Handoffs, CallerSeesItsOwnTurnHowEverOld) {
    auto with_caller = std::vector<std::string>{
        "B A h1 " + std::to_string(kNow - 30 * 60'000) + " q", "C A h2 " + std::to_string(kNow - 3 * kHour),
        "F X h7 " + std::to_string(kNow - kHour), "G A h1 " + std::to_string(kNow - 60'000) + " q",
        "I - - " + std::to_string(kNow - 60'000) + " q"};
    // Without the turn's opening message the lower bound is gone.
    EXPECT_EQ(read(kHour, "A", "T1"), with_caller);
    message("A", "go", "2026-05-01 08:00:00");
    {
        auto c = t.db.write();
        c->prepare("UPDATE chat_messages SET id = 'T1:user', started_at = ?1 WHERE content = 'go'")
            .bind_all(kTurnStart)
            .run();
    }
    EXPECT_EQ(read(kHour, "A", "T1"), with_caller);
    // A turn that started after the message leaves it below the lower bound.
    {
        auto c = t.db.write();
        c->prepare("UPDATE chat_messages SET started_at = ?1 WHERE id = 'T1:user'").bind_all(kNow - 2 * kHour).run();
    }
    EXPECT_EQ(read(kHour, "A", "T1").size(), 4u);
    // Half a caller is no caller.
    EXPECT_EQ(read(kHour, "A", std::nullopt).size(), 4u);
}

TEST_F(Handoffs, NegativeWindowKeepsOnlyNowAndTheQueue) {
    // "someday" sorts after every date as text; the hand-off message to B is too old, so its
    // queue row stands on its own.
    std::string cutoff = std::to_string(kNow), queue_at = std::to_string(kNow - 60'000);
    EXPECT_EQ(read(-5), (std::vector<std::string>{"B A h1 " + queue_at + " q", "F X h7 " + cutoff,
                                                 "G A h1 " + queue_at + " q", "I - - " + queue_at + " q"}));
}

TEST_F(Handoffs, CommandAnswersTheEntries) {
    auto out = testsupport::run_command([this](dispatch::CommandTable& table) { add_commands(table, t.db); },
                                             "agent_handoff_recent", {{"sinceMs", 10 * 365 * 24 * kHour}});
    ASSERT_EQ(out["ok"], true) << out.dump();
    // Years of window: every message hand-off of the fixture, then the queued ones.
    ASSERT_EQ(out["value"].size(), 6u);
    auto last = out["value"][5];
    EXPECT_EQ(last["targetChatId"], "I");
    EXPECT_EQ(last["queued"], true);
    EXPECT_TRUE(last["originChatId"].is_null());
    auto bad = testsupport::run_command([this](dispatch::CommandTable& table) { add_commands(table, t.db); },
                                             "agent_handoff_recent", {{"sinceMs", "soon"}});
    EXPECT_EQ(bad["ok"], false);
}

}  // namespace
}  // namespace klavora::scheduled_commands
