#include "src/agents/subagent_transcript/records.h"

#include <gtest/gtest.h>

namespace klavora::subagent_transcript {
namespace {

std::optional<FullRecord> claude(const char* line) { return full_record(Json::parse(line), false); }
std::optional<FullRecord> codex(const char* line) { return full_record(Json::parse(line), true); }

TEST(SubagentRecords, ClaudeLines) {
    EXPECT_FALSE(claude(R"({"type":"summary","message":{"content":"x"}})"));
    EXPECT_FALSE(claude(R"({"type":"system","message":{"content":"x"}})"));
    EXPECT_FALSE(claude(R"({"type":"user","message":{"content":[]}})"));
    EXPECT_FALSE(claude(R"({"type":"user","message":{"content":5}})"));
    EXPECT_FALSE(claude(R"({"type":"user"})"));

    auto text = claude(R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","message":{"content":"hi data:text/plain,x"}})");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->role, "user");
    EXPECT_EQ(text->timestamp, "2026-01-01T00:00:00Z");
    EXPECT_EQ(text->blocks[0].text, "hi [image]");

    auto result = claude(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"tu1","is_error":true,
        "content":[{"type":"image","source":{}},{"type":"text","text":""},{"type":"text","text":"ok"},{"type":"other"}]}]}})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->blocks[0].kind, "tool_result");
    EXPECT_EQ(result->blocks[0].text, "[image]\n\nok");
    EXPECT_EQ(result->blocks[0].tool_use_id, "tu1");
    EXPECT_EQ(result->blocks[0].is_error, true);

    auto use = claude(R"({"type":"assistant","message":{"model":"m","content":[{"type":"thinking","thinking":"hmm"},
        {"type":"tool_use","id":"t1","name":"Read","input":{"z":1,"a":{"type":"image","data":"x"}}},
        {"type":"text","text":5},{"type":"image"}]}})");
    ASSERT_TRUE(use);
    ASSERT_EQ(use->blocks.size(), 3u);
    EXPECT_EQ(use->blocks[0].kind, "thinking");
    EXPECT_EQ(use->blocks[1].text, R"({"z":1,"a":"[image]"})");
    EXPECT_EQ(use->blocks[1].tool_name, "Read");
    EXPECT_EQ(use->blocks[2].kind, "image");
    EXPECT_EQ(claude_block(Json::parse(R"({"type":"tool_use","input":null})"))->text, "null");
    EXPECT_EQ(claude_block(Json::parse(R"({"type":"tool_use"})"))->text, "");
}

TEST(SubagentRecords, CodexLines) {
    auto developer = codex(R"({"type":"response_item","payload":{"type":"message","role":"developer",
        "content":[{"type":"input_text","text":"a"},{"type":"output_text","text":"b"}]}})");
    ASSERT_TRUE(developer);
    EXPECT_EQ(developer->role, "assistant");
    EXPECT_EQ(developer->blocks[0].text, "a\nb");

    const char* injected = R"({"type":"response_item","payload":{"type":"message","role":"%s",
        "content":[{"type":"input_text","text":"  <environment_context>cwd</environment_context>"}]}})";
    char buf[512];
    std::snprintf(buf, sizeof buf, injected, "user");
    EXPECT_FALSE(codex(buf));
    std::snprintf(buf, sizeof buf, injected, "assistant");
    EXPECT_TRUE(codex(buf));

    auto image = codex(R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_image"}]}})");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->blocks[0].text, "[image]");

    auto shell = codex(R"({"type":"response_item","payload":{"type":"local_shell_call","call_id":"c","action":{"command":["ls"]}}})");
    EXPECT_EQ(shell->blocks[0].tool_name, "shell");
    EXPECT_EQ(shell->blocks[0].text, R"({"command":["ls"]})");
    auto named = codex(R"({"type":"response_item","payload":{"type":"local_shell_call","name":"bash"}})");
    EXPECT_EQ(named->blocks[0].tool_name, "bash");
    EXPECT_EQ(named->blocks[0].text, "");

    auto call = codex(R"({"type":"response_item","timestamp":"T","payload":{"type":"function_call","name":"f",
        "arguments":"{\"b\": 1, \"a\": {\"type\": \"input_image\"}}"}})");
    EXPECT_EQ(call->blocks[0].text, R"({"b":1,"a":"[image]"})");
    EXPECT_EQ(call->timestamp, "T");
    auto raw = codex(R"({"type":"response_item","payload":{"type":"function_call","arguments":"ls -la"}})");
    EXPECT_EQ(raw->blocks[0].text, "ls -la");

    auto output = codex(R"({"type":"response_item","payload":{"type":"function_call_output","call_id":"c","output":"42"}})");
    EXPECT_EQ(output->role, "user");
    EXPECT_EQ(output->blocks[0].kind, "tool_result");
    EXPECT_EQ(output->blocks[0].text, "42");

    auto search = codex(R"({"type":"response_item","payload":{"type":"web_search_call","id":"w","action":{"query":"q"}}})");
    EXPECT_EQ(search->blocks[0].tool_name, "web_search");
    EXPECT_EQ(search->blocks[0].text, "q");

    auto reasoning = codex(R"({"type":"response_item","payload":{"type":"reasoning","summary":[{"text":"x"},{"type":"y","text":"z"}]}})");
    EXPECT_EQ(reasoning->blocks[0].kind, "thinking");
    EXPECT_EQ(reasoning->blocks[0].text, "x\nz");
    EXPECT_FALSE(codex(R"({"type":"response_item","payload":{"type":"reasoning","summary":[]}})"));
    EXPECT_FALSE(codex(R"({"type":"event_msg","payload":{"type":"message"}})"));
}

TEST(SubagentRecords, ModelCandidates) {
    auto claude_line = [](const std::string& model) {
        return Json{{"type", "assistant"}, {"message", {{"model", model}}}};
    };
    EXPECT_EQ(record_model(claude_line("  claude-x.1  "), false, std::nullopt), "claude-x.1");
    EXPECT_FALSE(record_model(claude_line(std::string(129, 'a')), false, std::nullopt));
    EXPECT_TRUE(record_model(claude_line(std::string(128, 'a')), false, std::nullopt));
    EXPECT_FALSE(record_model(claude_line("inherit"), false, std::nullopt));
    EXPECT_FALSE(record_model(claude_line("a b"), false, std::nullopt));

    Json plain = Json::parse(R"({"type":"turn_context","payload":{"model":"gpt-5"}})");
    Json seven = Json::parse(R"({"type":"turn_context","ordinal":7,"payload":{"model":"gpt-5"}})");
    Json fraction = Json::parse(R"({"type":"turn_context","ordinal":7.0,"payload":{"model":"gpt-5"}})");
    EXPECT_EQ(record_model(plain, true, std::nullopt), "gpt-5");
    EXPECT_FALSE(record_model(seven, true, std::nullopt));
    EXPECT_EQ(record_model(seven, true, 7), "gpt-5");
    EXPECT_FALSE(record_model(seven, true, 8));
    EXPECT_FALSE(record_model(fraction, true, 7));
    EXPECT_FALSE(record_model(plain, true, 0));
}

}  // namespace
}  // namespace klavora::subagent_transcript
