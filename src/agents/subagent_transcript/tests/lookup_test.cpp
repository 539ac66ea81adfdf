#include "src/agents/subagent_transcript/lookup.h"

#include "src/base/error/error.h"
#include "src/agents/subagent_transcript/commands.h"
#include "src/agents/subagent_transcript/reading.h"
#include "src/agents/subagent_transcript/tests/home_fixture.h"

#include <gtest/gtest.h>
#include <sys/time.h>

namespace klavora::subagent_transcript {
namespace {

using test_support::Home;
namespace stdfs = std::filesystem;

void set_mtime(const stdfs::path& p, std::int64_t seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ::lutimes(p.c_str(), times);
}

TEST(SubagentLookup, CodexRolloutByThreadId) {
    Home home;
    const std::string id = "0199a2b3-c4d5";
    auto root = home.codex_sessions();
    Home::write(root / "2026" / "01" / ("rollout-2026-01-01-" + id + ".jsonl"),
                Json{{"payload", {{"agent_role", "reviewer"},
                                  {"source", {{"subagent", {{"thread_spawn", {{"agent_path", "/a/b"}, {"depth", 2},
                                                                              {"parent_thread_id", "p1"}}}}}}},
                                  {"subagent_history_start_ordinal", 4}}}}
                        .dump() +
                    "\n{}\n");
    auto s = codex_subagent_locate_blocking({}, id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->format, "codex");
    EXPECT_EQ(s->agent_id, id);
    EXPECT_EQ(s->description, "reviewer \xC2\xB7 /a/b");
    EXPECT_EQ(s->agent_type, "reviewer");
    EXPECT_EQ(s->parent_agent_id, "p1");
    EXPECT_EQ(s->spawn_depth, 2u);
    EXPECT_EQ(s->model_start_ordinal, 4u);
    EXPECT_FALSE(s->session_id);
    EXPECT_GT(s->size_bytes, 0u);

    EXPECT_FALSE(codex_subagent_locate_blocking({}, "xyz"));
    EXPECT_EQ(codex_subagent_locate({}, "not-hex!"), Json(nullptr));

    // Files before folders, names in descending order: the greater name wins.
    Home::write(root / ("rollout-a-" + id + ".jsonl"), "not json\n");
    Home::write(root / ("rollout-b-" + id + ".jsonl"), "{\"payload\":{\"agent_path\":\"/p\"}}\n");
    s = codex_subagent_locate_blocking({}, id);
    ASSERT_TRUE(s);
    EXPECT_EQ(stdfs::path(s->path).filename(), "rollout-b-" + id + ".jsonl");
    EXPECT_EQ(s->description, "/p");
    EXPECT_FALSE(s->agent_type);
    stdfs::remove(root / ("rollout-b-" + id + ".jsonl"));
    s = codex_subagent_locate_blocking({}, id);
    ASSERT_TRUE(s);  // a first line that is not JSON still gives the file facts
    EXPECT_FALSE(s->description);
    EXPECT_EQ(to_json(*s).dump().find("modelStartOrdinal"), std::string::npos);
}

TEST(SubagentLookup, CodexFirstLineAndDepthLimits) {
    Home home;
    auto root = home.codex_sessions();
    const std::string unterminated = "aaaa1";
    Home::write(root / ("rollout-" + unterminated + ".jsonl"), "{\"payload\":{}}");
    EXPECT_FALSE(codex_subagent_locate_blocking({}, unterminated));
    Home::write(root / "rollout-bbbb2.jsonl", "");
    EXPECT_FALSE(codex_subagent_locate_blocking({}, "bbbb2"));
    Home::write(root / "rollout-cccc3.jsonl", std::string(kRolloutFirstLineMax + 10, 'x'));
    EXPECT_TRUE(codex_subagent_locate_blocking({}, "cccc3"));

    stdfs::path deep = root;
    for (int i = 1; i <= 7; ++i) {
        deep /= "d" + std::to_string(i);
        if (i == 6) Home::write(deep / "rollout-dddd6.jsonl", "{}\n");
        if (i == 7) Home::write(deep / "rollout-eeee7.jsonl", "{}\n");
    }
    EXPECT_TRUE(codex_subagent_locate_blocking({}, "dddd6"));
    EXPECT_FALSE(codex_subagent_locate_blocking({}, "eeee7"));

    // A folder link that leaves the root is not walked.
    Home::write(home.path("elsewhere") / "rollout-ffff8.jsonl", "{}\n");
    stdfs::create_directory_symlink(home.path("elsewhere"), root / "escape");
    EXPECT_FALSE(codex_subagent_locate_blocking({}, "ffff8"));
}

TEST(SubagentLookup, SessionListingOrderAndWorkflows) {
    Home home;
    auto session = home.claude_projects() / project_key("/work/app") / "S1";
    auto sub = session / "subagents";
    Home::write(sub / "agent-b2.jsonl", "{}\n");
    Home::write(sub / "agent-a1.jsonl", "{}\n");
    Home::write(sub / "agent-c3.jsonl", "{}\n");
    Home::write(sub / "agent-a1.meta.json",
                R"({"agentType":"explorer","description":")" + std::string(2500, 'd') + R"(","toolUseId":"tu-1","spawnDepth":1,"stoppedByUser":true,"extra":null})");
    Home::write(sub / "agent-c3.meta.json", std::string(70000, ' '));
    Home::write(sub / "agent-b2.meta.json", R"({"agentType":"x","agentType":"y"})");
    Home::write(sub / "workflows" / "W" / "agent-w1.jsonl", "{}\n");
    Home::write(sub / "workflows" / "agent-loose.jsonl", "{}\n");
    Home::write(sub / "notes.txt", "x");
    set_mtime(sub / "agent-a1.jsonl", 1000);
    set_mtime(sub / "agent-b2.jsonl", 1000);
    set_mtime(sub / "agent-c3.jsonl", 500);
    set_mtime(sub / "workflows" / "W" / "agent-w1.jsonl", 2000);
    Home::write(home.path("outside") / "agent-z9.jsonl", "{}\n");
    stdfs::create_symlink(home.path("outside") / "agent-z9.jsonl", sub / "agent-z9.jsonl");

    auto list = subagent_list_blocking({}, "/work/app", "S1");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].agent_id, "c3");
    EXPECT_EQ(list[1].agent_id, "a1");
    EXPECT_EQ(list[2].agent_id, "b2");
    EXPECT_EQ(list[3].agent_id, "w1");
    EXPECT_EQ(list[3].workflow_id, "W");
    EXPECT_EQ(list[3].session_id, "S1");
    EXPECT_EQ(list[1].agent_type, "explorer");
    EXPECT_EQ(list[1].description, std::string(2000, 'd') + "\xE2\x80\xA6");
    EXPECT_EQ(list[1].spawn_depth, 1u);
    EXPECT_TRUE(list[1].stopped_by_user);
    EXPECT_FALSE(list[0].agent_type);  // meta file too large
    EXPECT_FALSE(list[2].agent_type);  // repeated key
    EXPECT_EQ(list[1].modified_at_ms, 1000000u);

    EXPECT_EQ(subagent_list({}, "/work/app", "S1").size(), 4u);
    EXPECT_TRUE(subagent_list_blocking({}, "/work/app", "none").empty());
    for (const std::string& bad : std::vector<std::string>{"a/b", "a.b", std::string(129, 'a')}) {
        try {
            subagent_list_blocking({}, "/work/app", bad);
            FAIL() << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(e.text(), "invalid session id");
        }
    }
}

TEST(SubagentLookup, FindSummaryTakesTheFirstMatchOfEitherId) {
    SubagentSummary by_tool;
    by_tool.agent_id = "X";
    by_tool.tool_use_id = "T";
    SubagentSummary by_agent;
    by_agent.agent_id = "A";
    std::vector<SubagentSummary> list{by_tool, by_agent};
    EXPECT_EQ(find_summary(list, std::string("A"), std::string("T")), &list[0]);
    EXPECT_EQ(find_summary(list, std::string("A"), std::nullopt), &list[1]);
    EXPECT_EQ(find_summary(list, std::nullopt, std::nullopt), nullptr);
}

TEST(SubagentLookup, ClaudeLocateByIdsSessionsAndScan) {
    Home home;
    auto project = home.claude_projects() / project_key("/work/app");
    Home::write(project / "S1" / "subagents" / "agent-a1.jsonl", "{}\n");
    Home::write(project / "S1" / "subagents" / "agent-a1.meta.json", R"({"toolUseId":"T"})");
    Home::write(project / "S2" / "subagents" / "agent-b2.jsonl", "{}\n");
    Home::write(project / "S2" / "tool-results" / "out7.txt", "output");
    Home::write(project / "Empty" / "x", "");

    EXPECT_FALSE(subagent_locate_blocking({}, "/work/app", std::string("S1"), std::nullopt, std::nullopt, false));
    EXPECT_FALSE(subagent_locate_blocking({}, "/work/app", std::nullopt, std::nullopt, std::string("../x"), false));

    auto by_tool = subagent_locate_blocking({}, "/work/app", std::string("S1"), std::string("T"), std::nullopt, true);
    ASSERT_TRUE(by_tool);
    EXPECT_EQ(by_tool->agent_id, "a1");

    // The named session holds no match: shallow stops there, otherwise the other sessions are scanned.
    EXPECT_FALSE(subagent_locate_blocking({}, "/work/app", std::string("S1"), std::nullopt, std::string("b2"), true));
    auto scanned = subagent_locate_blocking({}, "/work/app", std::string("S1"), std::nullopt, std::string("b2"), false);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->session_id, "S2");

    auto output = subagent_locate_blocking({}, "/work/app", std::string("S2"), std::nullopt, std::string("out7"), true);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->format, "text");
    EXPECT_EQ(output->agent_type, "Command");

    EXPECT_EQ(subagent_locate({}, "/work/app", std::nullopt, std::nullopt, std::nullopt, std::nullopt), Json(nullptr));
    auto json = subagent_locate({}, "/work/app", std::nullopt, std::string("T"), std::nullopt, std::nullopt);
    EXPECT_EQ(json.dump().substr(0, 47), R"({"format":"claude","sessionId":"S1","agentId":")");
}

}  // namespace
}  // namespace klavora::subagent_transcript
