#include "src/agents/agent_reads/tests/reads_fixture.h"

#include "src/storage/db/content.h"
#include "src/storage/transcript_index/digests.h"
#include "src/storage/transcript_index/search.h"

#include <gtest/gtest.h>

namespace klavora::agent_reads {
namespace {

using test_support::Json;
using test_support::ReadsDb;

std::vector<TranscriptTurn> load(const ReadsDb& f, const std::string& chat, bool tools = false, bool bounded = true,
                                 std::optional<std::vector<std::string>> keys = std::nullopt) {
    auto conn = f.db.read();
    return load_transcript_turns_scoped(*conn, chat, tools, keys, bounded);
}

struct AgentReadTurns : ::testing::Test {
    ReadsDb f;
    void SetUp() override {
        f.project("p1");
        f.workspace("w1", "p1");
        f.chat("c1", "w1");
    }
};

TEST_F(AgentReadTurns, TurnKeysFollowTranscriptOrder) {
    {
        auto conn = f.db.read();
        EXPECT_TRUE(load_turn_keys(*conn, "c1").empty());
    }
    // Legacy rows carry their turn in the id; an empty turn_id counts as none.
    f.message("t2:user", "c1", "user", "second", 2000, std::string());
    f.message("t1:user", "c1", "user", "first", 1000);
    f.message("t1:user-again", "c1", "user", "first again", 1500, "t1");
    f.message("t3", "c1", "user", "no colon", 3000);
    auto conn = f.db.read();
    EXPECT_EQ(load_turn_keys(*conn, "c1"), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(turn_key("abc:user", std::nullopt), "abc");
    EXPECT_EQ(turn_key("abc:user", std::string("")), "abc");
    EXPECT_EQ(turn_key("abc", std::nullopt), "abc");
    EXPECT_EQ(turn_key("abc:user", std::string("T")), "T");
    EXPECT_EQ(key_scope_sql(2), " AND (turn_id IN (?2,?3) OR substr(id, 1, instr(id, ':') - 1) IN (?2,?3))");
}

TEST_F(AgentReadTurns, TurnsFoldUserTextOriginAndSettlement) {
    std::string envelope = std::string(db::kUserMessageMarker) +
                           Json{{"type", "klavora.user-message"}, {"version", 1}, {"text", "from agent"},
                                {"origin", "agent"}, {"agent", {{"chatId", "c0"}}}}.dump();
    // Settled per-step turn, second user row replaces the first.
    f.message("a:user", "c1", "user", "plain", 1000, "a");
    f.message("a:user2", "c1", "user", envelope, 1001, "a");
    f.message("a:s1", "c1", "assistant", R"({"type":"text","text":"hello"})", 1002, "a", 1, "step");
    f.message("a:final", "c1", "assistant", R"({"cancelled":1,"error":"boom"})", 1003, "a", 2, "final");
    // Per-step turn without a final row.
    f.turn("c1", "b", "b user", "b reply", 2000, false);
    // Legacy replies: partial, error only in spaces, error object.
    f.message("c:user", "c1", "user", "legacy", 3000);
    f.message("c:assistant", "c1", "assistant", R"({"parts":[{"type":"text","text":"legacy reply"}],"error":"  "})", 3001,
              std::nullopt, std::nullopt, std::nullopt, true);
    f.message("d:user", "c1", "user", "legacy 2", 4000);
    f.message("d:assistant", "c1", "assistant", R"({"parts":[{"type":"thinking"},{"type":"text","text":"x"}],"error":{"code":1}})",
              4001);
    // A turn with no reply at all.
    f.message("e:user", "c1", "user", "alone", 5000);

    auto turns = load(f, "c1");
    ASSERT_EQ(turns.size(), 5u);
    EXPECT_EQ(turns[0].key, "a");
    EXPECT_EQ(turns[0].user, "from agent");
    EXPECT_EQ(turns[0].origin, "agent");
    EXPECT_EQ(turns[0].assistant, std::vector<std::string>{"hello"});
    EXPECT_FALSE(turns[0].interrupted);
    EXPECT_EQ(turns[0].outcome, "cancelled");
    EXPECT_EQ(turns[0].started_at, 1000);
    EXPECT_FALSE(turns[0].created_at.empty());

    EXPECT_TRUE(turns[1].interrupted);
    EXPECT_EQ(turns[1].origin, std::nullopt);
    EXPECT_TRUE(turns[2].interrupted);
    EXPECT_EQ(turns[2].outcome, std::nullopt);
    EXPECT_EQ(turns[2].assistant, std::vector<std::string>{"legacy reply"});
    EXPECT_FALSE(turns[3].interrupted);
    EXPECT_EQ(turns[3].outcome, "failed");
    EXPECT_TRUE(turns[4].interrupted);
    EXPECT_TRUE(turns[4].assistant.empty());

    // Scoped loading keeps the given key order and leaves other turns out.
    auto scoped = load(f, "c1", false, true, std::vector<std::string>{"d", "a", "missing"});
    ASSERT_EQ(scoped.size(), 3u);
    EXPECT_EQ(scoped[0].key, "d");
    EXPECT_EQ(scoped[1].key, "a");
    EXPECT_EQ(scoped[2].key, "missing");
    EXPECT_FALSE(scoped[2].user.has_value());
}

TEST_F(AgentReadTurns, MalformedStoredJsonIsSkipped) {
    f.message("a:user", "c1", "user", "{not json", 1000, "a");
    f.message("a:s1", "c1", "assistant", R"({"type":"text", broken)", 1001, "a", 1, "step");
    f.message("a:s2", "c1", "assistant", R"({"type":"tool_use", broken)", 1002, "a", 2, "step");
    f.message("a:final", "c1", "assistant", "not json at all", 1003, "a", 3, "final");
    f.message("b:user", "c1", "user", "fine", 2000);
    f.message("b:assistant", "c1", "assistant", R"({"type":"text" ]]] {"parts": 3})", 2001);
    f.message("c:user", "c1", "user", "parts not array", 3000);
    f.message("c:assistant", "c1", "assistant", R"({"parts":"text","type":"text"})", 3001);
    f.message("d:user", "c1", "user", "string parts", 4000);
    f.message("d:assistant", "c1", "assistant", R"({"parts":["loose","type",{"type":"text","text":"kept"}]})", 4001);

    auto turns = load(f, "c1", true);
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0].user, "{not json");
    EXPECT_TRUE(turns[0].assistant.empty());
    EXPECT_TRUE(turns[0].tools.empty());
    EXPECT_FALSE(turns[0].interrupted);
    EXPECT_EQ(turns[0].outcome, std::nullopt);
    EXPECT_TRUE(turns[1].assistant.empty());
    EXPECT_TRUE(turns[2].assistant.empty());
    EXPECT_EQ(turns[3].assistant, std::vector<std::string>{"kept"});
}

TEST_F(AgentReadTurns, HugeRowsStayInTheDatabase) {
    // A legacy reply past the read bound: reported, not read, its tool calls not summarised.
    Json parts = Json::array({{{"type", "text"}, {"text", "huge"}},
                              {{"type", "tool_use"}, {"name", "Bash"}, {"input", std::string(5500000, 'x')}}});
    f.message("a:user", "c1", "user", "go", 1000);
    f.message("a:assistant", "c1", "assistant", Json{{"parts", parts}}.dump(), 1001);
    // A step row past the tool threshold.
    f.message("b:user", "c1", "user", "go", 2000, "b");
    f.message("b:s1", "c1", "assistant",
              Json{{"type", "tool_use"}, {"name", "Write"}, {"input", std::string(300000 - 44, 'y')}}.dump(), 2001, "b", 1,
              "step");
    // Large user rows: an envelope keeps 32768 characters of text, plain text 4096.
    std::string envelope = std::string(db::kUserMessageMarker) +
                           Json{{"type", "klavora.user-message"}, {"version", 1}, {"text", std::string(300000, 'e')},
                                {"origin", "user"}, {"agent", nullptr}}.dump();
    f.message("c:user", "c1", "user", envelope, 3000, "c");
    f.message("d:user", "c1", "user", std::string(300000, 'p'), 4000, "d");

    auto turns = load(f, "c1", true);
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[0].assistant, std::vector<std::string>{
                                      "[assistant turn not shown: its stored row is 5 MB, mostly tool output, past the 4 MB read bound]"});
    EXPECT_TRUE(turns[0].tools.empty());
    EXPECT_EQ(turns[1].tools, std::vector<std::string>{"[tool call not summarized: 292 KB input]"});
    EXPECT_EQ(turns[2].user->size(), 32768u);
    EXPECT_EQ(turns[2].origin, "user");
    EXPECT_EQ(turns[3].user->size(), 4096u);

    // Unbounded (digests): the legacy text is read and the user text stays whole.
    auto whole = load(f, "c1", false, false);
    EXPECT_EQ(whole[0].assistant, std::vector<std::string>{"huge"});
    EXPECT_EQ(whole[2].user->size(), 300000u);
}

TEST_F(AgentReadTurns, ToolSummaries) {
    f.message("a:user", "c1", "user", "go", 1000);
    f.message("a:assistant", "c1", "assistant",
              R"({"parts":[{"type":"tool_use","name":"Read","input":"a \"b\""},{"type":"tool_use","input":{"k":1}},)"
              R"({"type":"text","text":"done"}]})",
              1001);
    f.message("b:user", "c1", "user", "go", 2000, "b");
    f.message("b:s1", "c1", "assistant", R"({"type":"tool_use","name":"Bash","input":{"cmd":"ls"}})", 2001, "b", 1, "step");
    auto turns = load(f, "c1", true);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].tools, (std::vector<std::string>{R"([tool] Read: "a \"b\"")", R"([tool] tool: {"k":1})"}));
    EXPECT_EQ(turns[1].tools, std::vector<std::string>{R"([tool] Bash: {"cmd":"ls"})"});
    EXPECT_TRUE(load(f, "c1", false)[0].tools.empty());

    std::vector<std::string> tools;
    collect_tool_uses(Json::parse(R"({"parts":[{"type":"tool_use","name":"X","input":")" + std::string(300, 'z') + "\"}]}"),
                      tools);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0], "[tool] X: \"" + std::string(198, 'z') + "\u2026");
}

TEST(AgentReadText, TruncateAndOutcome) {
    EXPECT_EQ(truncate_chars(std::string(201, 'a'), 200), std::string(199, 'a') + "\u2026");
    EXPECT_EQ(truncate_chars(std::string(200, 'a'), 200), std::string(200, 'a'));
    EXPECT_EQ(truncate_chars("abc", 0), "\u2026");
    EXPECT_EQ(truncate_chars("\u00e9\u00e9\u00e9", 2), "\u00e9\u2026");

    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"cancelled":1})", "cancelled"},       {R"({"cancelled":true,"error":"x"})", "cancelled"},
        {R"({"cancelled":0,"error":"x"})", "failed"}, {R"({"error":"   "})", std::nullopt},
        {R"({"error":null})", std::nullopt},       {R"({"error":{"a":1}})", "failed"},
        {R"({"error":0})", "failed"},              {R"({"cancelled":false})", std::nullopt},
        {R"([1])", std::nullopt},                  {R"({"cancelled":1.5})", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(envelope_outcome(nlohmann::json::parse(text)), expected) << text;
}

// The loader drives the transcript index: digests built from chat.db through the pooled sources.
TEST_F(AgentReadTurns, SourcesFeedTheTranscriptIndex) {
    f.turn("c1", "t1", "where is the walrus", "under the pier", 1000);
    f.turn("c1", "t2", "and the otter", "in the kelp forest", 2000);
    transcript_index::Index index;
    index.open_file(f.tmp / "app" / "transcript-index.db");
    auto sources = transcript_sources(f.db);
    transcript_index::build_chat_digest(index, sources, "c1");
    auto conn = f.db.read();
    auto answer = transcript_index::search(index, sources, transcript_index::ChatConn{&conn.get(), nullptr},
                                           nlohmann::json{{"query", "kelp"}});
    ASSERT_EQ(answer["hits"].size(), 1u) << answer.dump();
    EXPECT_EQ(answer["hits"][0]["chatId"], "c1");
    EXPECT_EQ(answer["hits"][0]["snippets"][0]["turnIndex"], 1);
}

}  // namespace
}  // namespace klavora::agent_reads
