#include "src/storage/db/chats.h"
#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/storage/db/messages.h"
#include "src/storage/db/queue.h"

#include "src/storage/db/tests/db_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using klavora::AppError;
using klavora::db::AppendMessage;
using klavora::db::QueuedMessageForSave;
using klavora::db::UpsertChat;
using klavora::db::test_support::error_of;
using klavora::db::test_support::TestDb;
using ::testing::ElementsAre;
using ojson = nlohmann::ordered_json;

UpsertChat chat(const std::string& id, const std::string& workspace = "w") {
    UpsertChat u;
    u.id = id;
    u.title = "Title " + id;
    u.mode = "code";
    u.workspace_id = workspace;
    return u;
}

AppendMessage message(const std::string& id, const std::string& chat_id, const std::string& role,
                      const std::string& content) {
    AppendMessage m;
    m.id = id;
    m.chat_id = chat_id;
    m.role = role;
    m.content = content;
    return m;
}

// Sets updated_at without the touch trigger stamping it again.
void set_updated_at(TestDb& t, const std::string& id, const std::string& value) {
    t.exec("DROP TRIGGER chats_touch_updated_at; UPDATE chats SET updated_at = '" + value + "' WHERE id = '" + id + "'");
    t.reopen();
}

TEST(ChatsStore, UpsertInsertsThenRefreshesOnlyComposerSettings) {
    TestDb t;
    auto u = chat("c");
    u.claude_personality = "concise";
    u.provider_session_id = "s1";
    u.origin = klavora::db::ChatOrigin{std::string("parent"), 1};
    t.db.chats().upsert_chat(u);
    set_updated_at(t, "c", "2000-01-01 00:00:00");
    u.title = "Other";
    u.workspace_id = "w2";
    u.model_id = "m2";
    u.agent_type = "codex";
    u.claude_personality = "default";
    u.provider_session_id = "s2";
    t.db.chats().upsert_chat(u);
    auto c = t.db.chats().get_chat("c").value();
    EXPECT_EQ(c.title, "Title c");
    EXPECT_EQ(c.workspace_id, "w");
    EXPECT_EQ(c.model_id, "m2");
    EXPECT_EQ(c.agent_type, "codex");  // no messages yet
    EXPECT_EQ(c.claude_personality, "concise");
    EXPECT_EQ(c.provider_session_id, "s1");
    EXPECT_EQ(c.origin_chat_id, "parent");
    EXPECT_EQ(c.updated_at, "2000-01-01 00:00:00");

    t.db.messages().append_message(message("m1", "c", "user", "hi"));
    set_updated_at(t, "c", "2000-01-01 00:00:00");
    u.agent_type = "grok";
    t.db.chats().upsert_chat(u);
    c = t.db.chats().get_chat("c").value();
    EXPECT_EQ(c.agent_type, "codex");
    EXPECT_NE(c.updated_at, "2000-01-01 00:00:00");

    u.mode = "Code";
    EXPECT_EQ(error_of([&] { t.db.chats().upsert_chat(u); }), "unknown app mode: Code");
    EXPECT_EQ(t.db.chats().get_chat("missing"), std::nullopt);
}

TEST(ChatsStore, ListsReadLenientlyAndShowPlainText) {
    TestDb t;
    t.db.chats().upsert_chat(chat("a"));
    t.db.chats().upsert_chat(chat("b", "other"));
    std::string envelope(klavora::db::kUserMessageMarker);
    envelope += R"({"type":"klavora.user-message","version":1,"text":"inside"})";
    t.db.messages().append_message(message("m", "a", "user", envelope));
    t.exec("UPDATE chats SET context_used_percent = 'lots' WHERE id = 'a'");
    auto chats = t.db.chats().list_chats(std::nullopt);
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].last_user_message, "inside");
    EXPECT_EQ(chats[0].context_used_percent, std::nullopt);
    EXPECT_EQ(chats[0].message_count, 1);
    EXPECT_TRUE(t.db.chats().list_chats(std::string("nobody")).empty());
    auto meta = t.db.chats().list_chat_metadata(std::string("b"));
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].workspace_id, "other");
    ojson j = chats[0];
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 30u);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys.back(), "editorProjectPath");
    EXPECT_TRUE(j["modelId"].is_null());
}

TEST(ChatsStore, SimpleWritesAndTheirChecks) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    t.db.chats().set_chat_draft("c", "draft");
    t.db.chats().set_chat_draft("c", "");
    EXPECT_EQ(t.db.chats().get_chat("c")->composer_draft, std::nullopt);
    EXPECT_EQ(error_of([&] { t.db.chats().set_chat_run_status("c", "busy"); }), "invalid chat run status: busy");
    t.db.chats().set_chat_unread("c", 3);
    EXPECT_EQ(t.db.chats().list_unread_chats().size(), 1u);
    t.db.chats().set_provider_session_id("c", "sess");
    t.exec("UPDATE chats SET resume_session_at = 'x'");
    t.db.chats().clear_provider_session_id("c");
    auto c = t.db.chats().get_chat("c").value();
    EXPECT_EQ(c.provider_session_id, std::nullopt);
    EXPECT_EQ(c.resume_session_at, std::nullopt);
}

TEST(ChatsStore, DeleteRemovesDependantsAndClearsRuns) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    t.db.messages().append_message(message("m", "c", "user", "hi"));
    t.exec("INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort) VALUES ('q', 'c', 0, 't', 'm', 'e');"
           "INSERT INTO chat_computer_use_requests (chat_id) VALUES ('c');"
           "INSERT INTO scheduled_tasks (id, prompt) VALUES ('t', 'p');"
           "INSERT INTO scheduled_task_runs (id, task_id, started_at, chat_id, turn_id, workspace_id) VALUES"
           " ('r', 't', 1, 'c', 'turn', 'w');");
    EXPECT_FALSE(t.db.chats().delete_chat_if_empty_shell("c"));
    t.db.chats().delete_chat("c");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chat_messages") + t.count("SELECT COUNT(*) FROM chat_queue") +
                  t.count("SELECT COUNT(*) FROM chat_computer_use_requests") + t.count("SELECT COUNT(*) FROM chats"),
              0);
    EXPECT_EQ(t.text("SELECT workspace_id || COALESCE(chat_id, '-') || COALESCE(turn_id, '-') FROM scheduled_task_runs"),
              "w--");
    auto shell = chat("s");
    shell.origin = klavora::db::ChatOrigin{std::string("p"), 1};
    t.db.chats().upsert_chat(shell);
    EXPECT_TRUE(t.db.chats().delete_chat_if_empty_shell("s"));
    EXPECT_FALSE(t.db.chats().delete_chat_if_empty_shell("s"));
}

TEST(ChatsStore, GeneratedTitlesAreNumberedAndGuarded) {
    struct Case {
        std::vector<std::string> taken;
        std::string generated, expected;
    } cases[] = {
        {{"Fix login"}, "Fix login", "Fix login v1"},
        {{"Fix login", "Fix login v1"}, " Fix login ", "Fix login v2"},
        {{"Notes v2", "Notes v3"}, "Notes v2", "Notes v4"},
        {{"Notes v09"}, "Notes v09", "Notes v10"},
        {{"Notes v9"}, "Notes v9", "Notes v10"},
        {{"Notes v0"}, "Notes v0", "Notes v1"},
        {{"Plan v2a"}, "Plan v2a", "Plan v2a v1"},
        {{"Plan v"}, "Plan v", "Plan v v1"},
        {{"A v1 v2"}, "A v1 v2", "A v1 v3"},
        {{}, "Fresh", "Fresh"},
    };
    for (const auto& c : cases) {
        TestDb t;
        t.db.chats().upsert_chat(chat("me"));
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            auto other = chat("o" + std::to_string(i));
            t.db.chats().upsert_chat(other);
            t.db.chats().rename_chat(other.id, c.taken[i]);
        }
        EXPECT_EQ(t.db.chats().rename_generated_chat("me", c.generated, "Title me"), c.expected) << c.generated;
        EXPECT_EQ(t.text("SELECT state FROM chat_title_generation WHERE chat_id = 'me'"), "generated");
    }
    TestDb t;
    t.db.chats().upsert_chat(chat("me"));
    EXPECT_EQ(t.db.chats().rename_generated_chat("me", "New", "Something else"), std::nullopt);
    EXPECT_EQ(t.db.chats().rename_generated_chat("me", "  ", "Title me"), std::nullopt);
    EXPECT_EQ(t.db.chats().get_chat("me")->title, "Title me");
}

TEST(MessagesStore, AppendKeepsSettledRowsAndCapturesTheFirstMode) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    auto first = message("u1", "c", "user", "hello");
    first.first_message_mode = "klavora";
    t.db.messages().append_message(first);
    auto second = message("u2", "c", "user", "again");
    second.first_message_mode = "code";
    t.db.messages().append_message(second);
    auto c = t.db.chats().get_chat("c").value();
    EXPECT_EQ(c.mode, "klavora");
    EXPECT_TRUE(c.system_instruction_pending);

    auto settled = message("t:a:0", "c", "assistant", "settled");
    settled.turn_id = "t";
    settled.seq = 0;
    settled.step_kind = "step";
    settled.started_at = 10;
    t.db.messages().append_message(settled);
    auto late = message("t:a:0", "c", "assistant", "partial");
    late.is_partial = true;
    late.provider_message_id = "pm";
    t.db.messages().append_message(late);
    auto rows = t.db.messages().load_chat_assistant_turns("c", {"t"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].content, "settled");
    EXPECT_FALSE(rows[0].is_partial);
    EXPECT_EQ(rows[0].turn_id, "t");
    EXPECT_EQ(rows[0].provider_message_id, "pm");

    auto bad = message("u3", "c", "user", "x");
    bad.first_message_mode = "Code";
    EXPECT_EQ(error_of([&] { t.db.messages().append_message(bad); }), "unknown app mode: Code");
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chat_messages WHERE id = 'u3'"), 0);
}

TEST(MessagesStore, DeletionsMatchOnlyTheirTurn) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    for (const char* id : {"a_b:a:0", "a_b:a:1", "a_b:r:tool", "a_b:a:final", "a_b:assistant", "axb:a:0", "a_b"})
        t.db.messages().append_message(message(id, "c", "assistant", "x"));
    t.db.messages().delete_turn("c", "a_b");
    auto left = t.db.messages().load_chat("c");
    std::vector<std::string> ids;
    for (const auto& m : left) ids.push_back(m.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_THAT(ids, ElementsAre("a_b", "axb:a:0"));

    for (int seq = 0; seq < 5; ++seq) {
        auto m = message("t:a:" + std::to_string(seq), "c", "assistant", "s");
        m.turn_id = "t";
        m.seq = seq;
        m.step_kind = "step";
        t.db.messages().append_message(m);
    }
    auto tool = message("t:r:x", "c", "assistant", "r");
    tool.turn_id = "t";
    tool.step_kind = "tool_result";
    t.db.messages().append_message(tool);
    t.db.messages().delete_turn_steps_from("c", "t", 3);
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chat_messages WHERE turn_id = 't'"), 4);
    t.db.messages().delete_turn_tool_results("c", "t", {"x"});
    t.db.messages().delete_turn_tool_results("c", "t", {});
    EXPECT_EQ(t.count("SELECT COUNT(*) FROM chat_messages WHERE turn_id = 't'"), 3);
}

TEST(MessagesStore, RowReaderIsStrictFirstAndTolerantAfter) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    t.exec("INSERT INTO chat_messages (id, chat_id, role, content, is_partial, cost_usd, input_tokens, seq, cost_status)"
           " VALUES ('m', 'c', 'user', 'x', 'yes', 2, 12.5, 'seven', NULL)");
    auto rows = t.db.messages().load_chat("c");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].is_partial);
    EXPECT_EQ(rows[0].cost_usd, 2.0);
    EXPECT_EQ(rows[0].input_tokens, std::nullopt);
    EXPECT_EQ(rows[0].seq, std::nullopt);
    ojson j = rows[0];
    EXPECT_FALSE(j.contains("costStatus"));
    EXPECT_TRUE(j["rating"].is_null());
    t.exec("INSERT INTO chat_messages (id, chat_id, role, content, started_at) VALUES ('bad', 'c', 'user', 'x', 'text')");
    EXPECT_EQ(error_of([&] {
                  t.db.messages().load_chat("c");
              }).rfind("row load_chat: Invalid column type Text at index: 6", 0),
              0u);
}

TEST(MessagesStore, MetricsKeepStoredValuesWhereAbsent) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    t.db.messages().append_message(message("m", "c", "assistant", "x"));
    t.db.messages().set_message_metrics("m", 1.5, 10, std::nullopt, std::nullopt, std::nullopt, 99, std::string("ok"),
                                        std::nullopt);
    t.db.messages().set_message_metrics("m", std::nullopt, std::nullopt, 5, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt);
    auto m = t.db.messages().load_chat("c").at(0);
    EXPECT_EQ(m.cost_usd, 1.5);
    EXPECT_EQ(m.input_tokens, 10);
    EXPECT_EQ(m.output_tokens, 5);
    EXPECT_EQ(m.cost_status, "ok");
    t.db.messages().set_message_rating("c", "m", std::string("up"));
    EXPECT_EQ(t.db.messages().load_chat("c").at(0).rating, "up");
}

TEST(MessagesStore, TranscriptPreviewIsBounded) {
    TestDb t;
    t.db.chats().upsert_chat(chat("long"));
    t.db.messages().append_message(message("u", "long", "user", std::string(7000, 'a')));
    std::string preview = t.db.messages().chat_transcript_preview("long");
    std::string notice = "\n\n\u2026 Preview truncated. Click to attach the concise transcript.";
    EXPECT_EQ(preview, "## User\n\n" + std::string(6000 - 9, 'a') + notice);

    for (int n : {9, 10}) {
        TestDb s;
        s.db.chats().upsert_chat(chat("c"));
        for (int i = 0; i < n; ++i) {
            auto m = message("m" + std::to_string(i), "c", i % 2 ? "assistant" : "user",
                             i % 2 ? R"([{"type":"text","text":"reply"}])" : "question");
            m.started_at = 1000 * i;
            m.step_kind = i % 2 ? std::optional<std::string>("step") : std::nullopt;
            s.db.messages().append_message(m);
        }
        std::string p = s.db.messages().chat_transcript_preview("c");
        EXPECT_EQ(p.size() >= notice.size() && p.compare(p.size() - notice.size(), notice.size(), notice) == 0, n == 10)
            << n;
        EXPECT_EQ(p.rfind("## User\n\nquestion\n\n## Assistant\n\nreply", 0), 0u);
    }
}

TEST(QueueStore, ReplaceKeepsCreationTimesAndNeverAddsAHold) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    auto item = [](const std::string& id, std::optional<std::string> origin = std::nullopt) {
        QueuedMessageForSave q;
        q.id = id;
        q.text = "text " + id;
        q.attachments = "[]";
        q.model_id = "m";
        q.effort = "e";
        q.agent_type = "claude";
        q.origin = std::move(origin);
        return q;
    };
    t.db.queue().replace_chat_queue("c",
                                    {item("a", R"({"agent":"x"})"), item("b", R"({"agent":"y","pendingAck":true})")});
    t.exec("UPDATE chat_queue SET created_at = '2000-01-01 00:00:00'");
    t.db.queue().replace_chat_queue(
        "c", {item("b", R"({"agent":"y","pendingAck":true})"), item("a", R"({"agent":"x","pendingAck":true})"),
              item("n", "not json pendingAck")});
    auto q = t.db.queue().load_chat_queue("c");
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].id, "b");
    EXPECT_EQ(q[0].origin, R"({"agent":"y","pendingAck":true})");  // held rows keep what the list gives
    EXPECT_EQ(q[0].created_at, "2000-01-01 00:00:00");
    EXPECT_EQ(q[1].origin, R"({"agent":"x"})");
    EXPECT_NE(q[2].created_at, "2000-01-01 00:00:00");
    EXPECT_EQ(q[2].origin, "not json pendingAck");

    t.db.queue().set_chat_queue_paused("c", true);
    auto paused = t.db.chats().get_chat("c")->queue_paused_at;
    ASSERT_TRUE(paused);
    t.db.queue().replace_chat_queue("c", {});
    EXPECT_EQ(t.db.chats().get_chat("c")->queue_paused_at, std::nullopt);
    EXPECT_TRUE(t.db.queue().load_chat_queue("c").empty());
    t.db.queue().set_chat_queue_paused("c", true);
    EXPECT_EQ(t.db.chats().get_chat("c")->queue_paused_at, std::nullopt);
    EXPECT_EQ(error_of([&] { t.db.queue().replace_chat_queue("ghost", {item("z")}); }),
              "cannot queue messages for missing chat: ghost");
}

TEST(QueueStore, HoldsAreClearedRestoredAndCleanedUp) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    t.exec("INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort, origin) VALUES"
           " ('h1', 'c', 0, 't', 'm', 'e', '{\"a\":1,\"pendingAck\":true}'),"
           " ('rel', 'c', 1, 't', 'm', 'e', '{\"a\":2}'),"
           " ('h2', 'c', 2, 't', 'm', 'e', '{\"pendingAck\":null}'),"
           " ('mine', 'c', 3, 't', 'm', 'e', NULL)");
    EXPECT_FALSE(t.db.queue().clear_queue_hold("other", "h1"));
    EXPECT_TRUE(t.db.queue().clear_queue_hold("c", "h1"));
    EXPECT_FALSE(t.db.queue().clear_queue_hold("c", "h1"));
    EXPECT_EQ(t.text("SELECT origin FROM chat_queue WHERE id = 'h1'"), "{\"a\":1}");
    EXPECT_TRUE(t.db.queue().restore_queue_hold("c", "h1"));
    EXPECT_FALSE(t.db.queue().restore_queue_hold("c", "mine"));
    auto cleanup = t.db.queue().delete_held_queue_rows("c", {"h1", "rel", "missing", "h2", "h1"});
    EXPECT_THAT(cleanup.deleted_ids, ElementsAre("h1", "h2"));
    EXPECT_THAT(cleanup.acknowledged_ids, ElementsAre("rel"));
    ojson j = cleanup;
    EXPECT_EQ(j.dump(), R"({"deletedIds":["h1","h2"],"acknowledgedIds":["rel"]})");
}

TEST(QueueStore, DecodersAcceptObjectsAndArrays) {
    using klavora::db::chat_origin_from_json;
    using klavora::db::queued_message_for_save_from_json;
    EXPECT_EQ(chat_origin_from_json(ojson::parse(R"({"chatId":null})")).depth, 0);
    EXPECT_EQ(chat_origin_from_json(ojson::parse(R"([null,3])")).depth, 3);
    EXPECT_EQ(chat_origin_from_json(ojson::parse(R"({"chatId":""})")).chat_id, "");
    for (const char* bad : {R"({"depth":2.0})", R"({"depth":null})", R"({"chatId":5})", "[]", "[null,2,3]", "7"})
        EXPECT_THROW(chat_origin_from_json(ojson::parse(bad)), AppError) << bad;
    auto full = ojson::parse(R"({"id":"a","text":"t","attachments":"[]","modelId":"m","effort":"e","planMode":false,)"
                             R"("agentType":"claude","autoMode":true,"fastMode":false,"claudePersonality":"x"})");
    EXPECT_EQ(queued_message_for_save_from_json(full).origin, std::nullopt);
    auto without = full;
    without.erase("fastMode");
    EXPECT_THAT(error_of([&] { queued_message_for_save_from_json(without); }),
                ::testing::EndsWith("missing field `fastMode`"));
    EXPECT_THAT(error_of([&] {
                    queued_message_for_save_from_json(ojson::parse(R"(["a","t","[]","m","e",false,"c",null,true,false])"));
                }),
                ::testing::EndsWith("invalid length 10, expected struct QueuedMessageForSave with 12 elements"));
    auto wrong = full;
    wrong["planMode"] = 1;
    EXPECT_THROW(queued_message_for_save_from_json(wrong), AppError);
}

TEST(RemoteControlStore, BaselineCountsOnlySettledTurnsAndStartupTasksReset) {
    TestDb t;
    for (const char* id : {"A", "B", "C", "D", "E"}) t.db.chats().upsert_chat(chat(id));
    t.db.queue().set_remote_control("A", true, std::string("name"));
    t.db.queue().set_remote_control("B", false, std::string("ignored"));
    auto enabled = t.db.queue().list_remote_control_enabled();
    ASSERT_EQ(enabled.size(), 1u);
    EXPECT_EQ(enabled[0].name, "name");
    EXPECT_EQ(t.text("SELECT COALESCE(remote_control_name, 'NULL') FROM chats WHERE id = 'B'"), "NULL");

    t.exec("INSERT INTO chat_messages (id, chat_id, role, content, is_partial, step_kind, provider_message_id,"
           " started_at, ended_at, created_at) VALUES"
           " ('s', 'A', 'assistant', '[]', 0, 'step', 'pm-step', 1, 99999, '2020-01-01 00:00:00'),"
           " ('f', 'A', 'assistant', '[]', 0, 'final', 'pm1', NULL, NULL, '2020-01-01 00:00:01'),"
           " ('l', 'A', 'assistant', '[]', 0, NULL, 'pm1', 5, NULL, '2020-01-01 00:00:02'),"
           " ('e', 'A', 'assistant', '[]', 0, NULL, '', 6, NULL, '2020-01-01 00:00:03'),"
           " ('p', 'A', 'assistant', '[]', 1, 'final', 'pm2', 1, 999999999999999, '2020-01-01 00:00:04')");
    auto baseline = t.db.queue().chat_remote_sync_baseline("A");
    EXPECT_EQ(baseline.latest_activity_ms, 1577836801000);
    EXPECT_THAT(baseline.provider_message_ids, ElementsAre("pm1"));
    EXPECT_EQ(t.db.queue().chat_remote_sync_baseline("B").latest_activity_ms, std::nullopt);

    t.exec("UPDATE chats SET run_status = 'working' WHERE id = 'A'; UPDATE chats SET run_status = 'cancelling' WHERE id = 'B';"
           "INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort) VALUES ('q1', 'C', 0, 't', 'm', 'e'),"
           " ('q2', 'D', 0, 't', 'm', 'e');"
           "UPDATE chats SET queue_paused_at = '2000-01-01 00:00:00' WHERE id = 'D';");
    auto result = t.db.queue().run_chat_startup_tasks();
    std::sort(result.reset_chat_ids.begin(), result.reset_chat_ids.end());
    EXPECT_THAT(result.reset_chat_ids, ElementsAre("A", "B"));
    EXPECT_THAT(result.paused_queue_chat_ids, ElementsAre("C"));
    EXPECT_EQ(t.text("SELECT queue_paused_at FROM chats WHERE id = 'D'"), "2000-01-01 00:00:00");
    auto again = t.db.queue().run_chat_startup_tasks();
    EXPECT_TRUE(again.reset_chat_ids.empty());
    EXPECT_TRUE(again.paused_queue_chat_ids.empty());
}

}  // namespace

namespace {

TEST(ChatsStore, EveryRowChangeCountsUpTheMessagesVersionWithoutTouchingTheChat) {
    TestDb t;
    t.db.chats().upsert_chat(chat("c"));
    t.db.chats().upsert_chat(chat("d"));
    auto version = [&](const std::string& id) { return t.count("SELECT messages_version FROM chats WHERE id = '" + id + "'"); };
    EXPECT_EQ(version("c"), 0);
    t.db.messages().append_message(message("m1", "c", "user", "hi"));
    t.db.messages().append_message(message("m2", "c", "assistant", "{}"));
    EXPECT_EQ(version("c"), 2);
    set_updated_at(t, "c", "2000-01-01 00:00:00");
    t.exec("UPDATE chat_messages SET content = 'hello' WHERE id = 'm1'");
    EXPECT_EQ(version("c"), 3);
    t.exec("UPDATE chat_messages SET chat_id = 'd' WHERE id = 'm2'");
    EXPECT_EQ(version("c"), 4);
    EXPECT_EQ(version("d"), 1);
    t.exec("DELETE FROM chat_messages WHERE id = 'm1'");
    EXPECT_EQ(version("c"), 5);
    // The count is bookkeeping: it never stamps the chat as updated.
    EXPECT_EQ(t.db.chats().get_chat("c").value().updated_at, "2000-01-01 00:00:00");
}

}  // namespace
