#include "src/agents/agent_reads/tests/reads_fixture.h"

#include "src/storage/db/content.h"
#include "src/storage/transcript_index/turn_pages.h"

#include <gtest/gtest.h>

namespace klavora::agent_reads {
namespace {

using test_support::Json;
using test_support::ReadsDb;

struct AgentReadChats : ::testing::Test {
    ReadsDb f;
    void SetUp() override {
        f.project("p1");
        f.project("p2");
        f.workspace("w1", "p1", "Oslo");
        f.workspace("w2", "p2", "Lima");
    }
    Json args(const std::string& chat, Json extra = Json::object()) {
        extra["chatSessionId"] = chat;
        return extra;
    }
    std::vector<std::string> ids(const Json& answer, const char* list = "chats") {
        std::vector<std::string> out;
        for (const auto& c : answer[list]) out.push_back(c["id"]);
        return out;
    }
    std::vector<std::int64_t> indexes(const Json& answer) {
        std::vector<std::int64_t> out;
        for (const auto& t : answer["turns"]) out.push_back(t["index"]);
        return out;
    }
};

TEST_F(AgentReadChats, ListChatsPages) {
    for (int i = 0; i < 31; ++i) {
        std::string id = fmt::format("c{:02}", i);
        f.chat(id, i % 2 ? "w1" : "w2");
        // c29 and c30 share one update time, so the page border falls between equals.
        f.exec(fmt::format("UPDATE chats SET updated_at = '2026-01-01 00:00:{:02}' WHERE id = '{}'", i >= 29 ? 0 : 30 - i, id));
    }
    Json first = f.run("zem_list_chats", args("c05"));
    ASSERT_EQ(first["chats"].size(), 30u);
    EXPECT_EQ(first["chats"][0]["id"], "c00");
    EXPECT_EQ(first["chats"][29]["id"], "c30");
    EXPECT_EQ(first["nextCursor"], "2026-01-01 00:00:00|c30");
    EXPECT_TRUE(first["chats"][5]["isThisChat"].get<bool>());
    EXPECT_FALSE(first["chats"][4]["isThisChat"].get<bool>());
    Json second = f.run("zem_list_chats", args("c05", {{"cursor", first["nextCursor"]}}));
    EXPECT_EQ(ids(second), std::vector<std::string>{"c29"});
    EXPECT_TRUE(second["nextCursor"].is_null());
    EXPECT_EQ(ids(f.run("zem_list_chats", args("c05", {{"cursor", "no bar here"}}))), ids(first));

    const std::vector<std::pair<Json, std::size_t>> limits = {{0, 1}, {500, 31}, {2.5, 30}, {-1, 30}, {"3", 30}};
    for (const auto& [limit, expected] : limits)
        EXPECT_EQ(f.run("zem_list_chats", args("c05", {{"limit", limit}}))["chats"].size(), expected) << limit.dump();
    // Narrowed by workspace or project; another workspace's chats are visible to any caller.
    EXPECT_EQ(f.run("zem_list_chats", args("c01", {{"workspaceId", "w2"}}))["chats"].size(), 16u);
    EXPECT_EQ(f.run("zem_list_chats", args("c01", {{"projectId", " p1 "}}))["chats"].size(), 15u);
    EXPECT_EQ(f.run("zem_list_chats", args("c01", {{"projectId", "p1"}, {"workspaceId", "w2"}}))["chats"].size(), 0u);
}

TEST_F(AgentReadChats, ListChatsEntries) {
    f.chat("c1", "w1", "Envelope", "c0");
    f.chat("c2", "w1", "Silent");
    std::string text(250, 'x');
    f.message("t1:user", "c1", "user",
              std::string(db::kUserMessageMarker) +
                  Json{{"type", "klavora.user-message"}, {"version", 1}, {"text", text}, {"origin", "agent"}}.dump(),
              1000);
    // A stored latest message too large to read whole is compacted in SQL first.
    f.chat("c3", "w1", "Huge");
    f.message("t3:user", "c3", "user",
              std::string(db::kUserMessageMarker) +
                  Json{{"type", "klavora.user-message"}, {"version", 1}, {"text", "big " + std::string(300000, 'b')}}.dump(),
              1000);
    f.exec("UPDATE chats SET context_used_percent = 12.5, model_id = 'm' WHERE id = 'c1'");
    f.touch("c1", "2026-01-03");
    f.touch("c2", "2026-01-02");
    f.touch("c3", "2026-01-01");
    Json answer = f.run("zem_list_chats", args("c2"));
    ASSERT_EQ(answer["chats"].size(), 3u);
    Json expected = Json::parse(R"({"id":"c1","title":"Envelope","workspaceId":"w1","workspaceName":"Oslo",
        "agentType":"codex","model":"m","mode":"code","messageCount":1,"lastUserMessage":"","runStatus":"idle",
        "contextUsedPercent":12.5,"updatedAt":"2026-01-03","isThisChat":false,"origin":{"chatId":"c0"},
        "editorProjectPath":null})");
    expected["lastUserMessage"] = std::string(199, 'x') + "\u2026";
    EXPECT_EQ(answer["chats"][0].dump(), expected.dump());
    EXPECT_TRUE(answer["chats"][1]["lastUserMessage"].is_null());
    EXPECT_TRUE(answer["chats"][1]["isThisChat"].get<bool>());
    EXPECT_TRUE(answer["chats"][1]["model"].is_null());
    EXPECT_EQ(answer["chats"][2]["lastUserMessage"], "big " + std::string(195, 'b') + "\u2026");
}

TEST_F(AgentReadChats, ChatHeaderAndErrors) {
    f.chat("c1", "w1", "Header");
    f.exec("INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort) VALUES ('q1', 'c1', 0, 'later', 'm', 'low')");
    EXPECT_EQ(f.error("zem_read_chat", args("x")), "missing chatId");
    EXPECT_EQ(f.error("zem_read_chat", args("x", {{"chatId", 5}})), "missing chatId");
    EXPECT_EQ(f.error("zem_read_chat", args("x", {{"chatId", "  "}})), "missing chatId");
    EXPECT_EQ(f.error("zem_read_chat", args("x", {{"chatId", " nope "}})), "unknown chat nope");
    // Any chat can be read, whoever asks; the answer is the same.
    Json answer = f.run("zem_read_chat", args("someone-else", {{"chatId", " c1 "}}));
    EXPECT_EQ(answer.dump(), f.run("zem_read_chat", args("c1", {{"chatId", "c1"}})).dump());
    EXPECT_EQ(answer["chatId"], "c1");
    EXPECT_EQ(answer["queuedCount"], 1);
    EXPECT_EQ(answer["totalTurns"], 0);
    EXPECT_EQ(answer["turns"], Json::array());
    EXPECT_TRUE(answer["nextCursor"].is_null());
    std::vector<std::string> keys;
    for (const auto& item : answer.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"chatId", "title", "workspaceName", "runStatus", "contextUsedPercent",
                                              "provider", "model", "updatedAt", "queuedCount", "totalTurns", "turns",
                                              "nextCursor", "truncated"}));
}

TEST_F(AgentReadChats, ChatPaging) {
    f.chat("c1", "w1");
    for (int i = 0; i < 20; ++i) f.turn("c1", fmt::format("t{:02}", i), fmt::format("ask {}", i), fmt::format("reply {}", i), 1000 * (i + 1));
    auto read = [&](Json extra) {
        extra["chatId"] = "c1";
        return f.run("zem_read_chat", args("c1", extra));
    };
    Json back = read(Json::object());
    EXPECT_EQ(back["totalTurns"], 20);
    EXPECT_EQ(indexes(back).front(), 10);
    EXPECT_EQ(indexes(back).back(), 19);
    EXPECT_EQ(back["nextCursor"], "10");
    EXPECT_EQ(back["turns"][0]["user"], "ask 10");
    EXPECT_EQ(back["turns"][0]["assistant"], "reply 10");
    EXPECT_FALSE(back["turns"][0].contains("interrupted"));
    Json older = read({{"cursor", "10"}});
    EXPECT_EQ(indexes(older).front(), 0);
    EXPECT_TRUE(older["nextCursor"].is_null());

    Json forward = read({{"direction", " oldest "}});
    EXPECT_EQ(indexes(forward).front(), 0);
    EXPECT_EQ(forward["nextCursor"], "10");
    Json rest = read({{"direction", "oldest"}, {"cursor", "+10"}});
    EXPECT_EQ(indexes(rest).front(), 10);
    EXPECT_TRUE(rest["nextCursor"].is_null());

    // Cursors that do not read as a turn index are ignored; one past the end counts as the end.
    for (const Json& cursor : {Json(5), Json("-3"), Json("1e2"), Json("99999999999999999999999")})
        EXPECT_EQ(indexes(read({{"cursor", cursor}})).front(), 10) << cursor.dump();
    EXPECT_EQ(indexes(read({{"cursor", "500"}})).front(), 10);
    Json beyond = read({{"direction", "oldest"}, {"cursor", "500"}});
    EXPECT_TRUE(beyond["turns"].empty());
    EXPECT_TRUE(beyond["nextCursor"].is_null());
    EXPECT_EQ(read({{"limit", 0}})["turns"].size(), 1u);
    EXPECT_EQ(read({{"limit", 3}})["nextCursor"], "17");
}

TEST_F(AgentReadChats, ChatToolsAndInterruption) {
    f.chat("c1", "w1");
    f.message("a:user", "c1", "user", "go", 1000, "a");
    f.message("a:s1", "c1", "assistant", R"({"type":"tool_use","name":"Bash","input":{"cmd":"ls"}})", 1001, "a", 1, "step");
    f.message("a:s2", "c1", "assistant", R"({"type":"text","text":"listed"})", 1002, "a", 2, "step");
    for (const Json& flag : {Json("true"), Json(1), Json(false)}) {
        Json turn = f.run("zem_read_chat", args("c1", {{"chatId", "c1"}, {"includeTools", flag}}))["turns"][0];
        EXPECT_EQ(turn["tools"], Json::array()) << flag.dump();
    }
    Json turn = f.run("zem_read_chat", args("c1", {{"chatId", "c1"}, {"includeTools", true}}))["turns"][0];
    EXPECT_EQ(turn["tools"], (Json{R"([tool] Bash: {"cmd":"ls"})"}));
    EXPECT_EQ(turn["interrupted"], true);
    EXPECT_FALSE(turn.contains("outcome"));
}

TEST_F(AgentReadChats, HugeTranscriptFitsTheLimit) {
    f.chat("c1", "w1", std::string(300, 'T'));
    f.exec("UPDATE workspaces SET name = '" + std::string(300, 'W') + "' WHERE id = 'w1'");
    for (int i = 0; i < 12; ++i) {
        std::string big = fmt::format("turn {} ", i) + std::string(40000, static_cast<char>('a' + i % 26));
        f.turn("c1", fmt::format("t{:02}", i), big + " \u00e9\u4e2d", big, 1000 * (i + 1));
        f.message(fmt::format("t{:02}:s9", i), "c1", "assistant",
                  Json{{"type", "tool_use"}, {"name", "Write"}, {"input", std::string(500, 'i')}}.dump(), 1000 * (i + 1),
                  fmt::format("t{:02}", i), 9, "step");
    }
    for (std::uint64_t max_chars : {1, 200, 600, 2000, 8000, 30000}) {
        for (const char* direction : {"newest", "oldest"}) {
            Json answer = f.run("zem_read_chat", args("c1", {{"chatId", "c1"}, {"maxChars", max_chars}, {"limit", 50},
                                                           {"includeTools", true}, {"direction", direction}}));
            std::size_t size = transcript_index::turn_pages::compact_size(answer);
            if (max_chars >= 600) {
                EXPECT_LE(size, max_chars) << max_chars << " " << direction;
            }
            EXPECT_TRUE(answer["truncated"].get<bool>() || answer["turns"].empty());
            EXPECT_EQ(answer["totalTurns"], 12);
            if (!answer["turns"].empty() && std::string(direction) == "newest") {
                EXPECT_EQ(answer["nextCursor"], std::to_string(answer["turns"][0]["index"].get<int>()));
            }
        }
    }
    // A tiny limit shrinks even the header, and the cursor points back at the newest turn.
    Json tiny = f.run("zem_read_chat", args("c1", {{"chatId", "c1"}, {"maxChars", 200}}));
    EXPECT_TRUE(tiny["turns"].empty());
    EXPECT_EQ(tiny["nextCursor"], "12");
    EXPECT_LT(tiny["title"].get<std::string>().size(), 300u);
}

}  // namespace
}  // namespace klavora::agent_reads
