#include "src/agents/subagent_transcript/reading.h"

#include "src/base/error/error.h"
#include "src/agents/subagent_transcript/commands.h"
#include "src/agents/subagent_transcript/tests/home_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace klavora::subagent_transcript {
namespace {

using test_support::error_of;
using test_support::Home;
namespace stdfs = std::filesystem;

std::string user_line(const std::string& text) {
    return Json{{"type", "user"}, {"message", {{"content", text}}}}.dump() + "\n";
}


class SubagentReading : public ::testing::Test {
protected:
    stdfs::path agent(const std::string& name = "agent-a1.jsonl") {
        return home.claude_projects() / "-w" / "S1" / "subagents" / name;
    }
    stdfs::path output(const std::string& name = "out.txt") {
        return home.claude_projects() / "-w" / "S1" / "tool-results" / name;
    }
    SubagentReadResult read(const stdfs::path& p, std::uint64_t from = 0, std::uint32_t seq = 0,
                            std::optional<std::uint32_t> max = std::nullopt,
                            std::optional<std::uint64_t> ordinal = std::nullopt) {
        return subagent_read_blocking({}, p.string(), from, seq, max, ordinal);
    }
    Home home;
};

TEST_F(SubagentReading, BudgetsAndSizes) {
    EXPECT_EQ(page_content_budget(100, true), 4096u - 298);
    EXPECT_EQ(page_content_budget(std::nullopt, true), 262144u - 298);
    EXPECT_EQ(page_content_budget(4097, false), 4097u - 159);

    SubagentReadResult envelope;
    envelope.model = std::string(128, 'm');
    envelope.next_offset = envelope.file_len = UINT64_MAX;
    envelope.next_seq = envelope.hidden_records = UINT32_MAX;
    EXPECT_EQ(to_json(envelope).dump().size(), kJsonLinesEnvelope);
    envelope.model.reset();
    EXPECT_EQ(to_json(envelope).dump().size(), kPlainTextEnvelope);

    SubagentStep step;
    step.seq = 12;
    step.offset = 345;
    step.role = "assistant";
    step.timestamp = "t\"s";
    step.blocks.push_back({"tool_use", "{\"a\":\x01}\n", true, 9, std::string("id"), std::string("Bash"), std::nullopt});
    step.blocks.push_back({"tool_result", "é", false, 1, std::nullopt, std::nullopt, false});
    EXPECT_EQ(serialized_size(step), to_json(step).dump().size());
    step.blocks.clear();
    EXPECT_EQ(serialized_size(step), to_json(step).dump().size());
}

TEST_F(SubagentReading, LinesBlanksHiddenAndGrowingTail) {
    std::string a = user_line("one");
    std::string text = a + "\n  \t\n" + "not json\n" + R"({"type":"summary"})" "\n" + user_line("two") + R"({"type":"user","mess)";
    Home::write(agent(), text);
    auto page = read(agent(), 0, 5);
    ASSERT_EQ(page.steps.size(), 2u);
    EXPECT_EQ(page.steps[0].seq, 5u);
    EXPECT_EQ(page.steps[1].seq, 6u);
    EXPECT_EQ(page.steps[1].blocks[0].text, "two");
    EXPECT_EQ(page.hidden_records, 2u);
    EXPECT_TRUE(page.at_end);
    EXPECT_TRUE(page.partial_tail);
    std::uint64_t tail = text.size() - std::string(R"({"type":"user","mess)").size();
    EXPECT_EQ(page.next_offset, tail);
    EXPECT_EQ(page.next_seq, 7u);
    EXPECT_EQ(page.steps[1].offset, tail - user_line("two").size());

    // The writer finishes the line: the next read returns it.
    Home::write(agent(), text.substr(0, tail) + user_line("three"));
    auto next = read(agent(), page.next_offset, page.next_seq);
    ASSERT_EQ(next.steps.size(), 1u);
    EXPECT_EQ(next.steps[0].blocks[0].text, "three");
    EXPECT_FALSE(next.partial_tail);

    auto past = read(agent(), 1 << 20);
    EXPECT_TRUE(past.steps.empty());
    EXPECT_EQ(past.next_offset, past.file_len);
    EXPECT_TRUE(past.at_end);
    EXPECT_FALSE(past.partial_tail);
}

TEST_F(SubagentReading, PagesFillUpAndContinue) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += user_line(std::string(200, static_cast<char>('a' + i % 26)));
    Home::write(agent(), text);
    auto first = read(agent(), 0, 0, 100);
    EXPECT_FALSE(first.at_end);
    EXPECT_FALSE(first.partial_tail);
    EXPECT_LE(to_json(first).dump().size(), 4096u);
    EXPECT_GT(first.steps.size(), 5u);
    auto second = read(agent(), first.next_offset, first.next_seq, 4096);
    ASSERT_FALSE(second.steps.empty());
    EXPECT_EQ(second.steps[0].seq, first.next_seq);
    EXPECT_EQ(second.steps[0].offset, first.next_offset);
    EXPECT_EQ(read(agent(), 0, 0, 4096).steps.size(), first.steps.size());
}

TEST_F(SubagentReading, BlockClipsAndOversizedRecord) {
    std::string words;
    while (words.size() < 8001) words += "word ";
    words.resize(8001);  // short runs: nothing here looks like encoded data
    Json content = Json::array({{{"type", "text"}, {"text", words}},
                                {{"type", "tool_result"}, {"tool_use_id", "t"}, {"content", words}}});
    Home::write(agent(), Json{{"type", "assistant"}, {"message", {{"content", content}}}}.dump() + "\n");
    auto page = read(agent());
    ASSERT_EQ(page.steps.size(), 1u);
    const auto& blocks = page.steps[0].blocks;
    EXPECT_EQ(blocks[0].text.size(), 8000u);
    EXPECT_TRUE(blocks[0].clipped);
    EXPECT_EQ(blocks[0].full_length, 8001u);
    EXPECT_EQ(blocks[1].text.size(), 8001u);
    EXPECT_FALSE(blocks[1].clipped);

    // Alone larger than the budget: cut evenly, still returned.
    auto small = read(agent(), 0, 0, 4096);
    ASSERT_EQ(small.steps.size(), 1u);
    EXPECT_LE(to_json(small).dump().size(), 4096u);
    ASSERT_EQ(small.steps[0].blocks.size(), 2u);
    for (const auto& b : small.steps[0].blocks) {
        EXPECT_TRUE(b.clipped);
        EXPECT_EQ(b.full_length, 8001u);
        EXPECT_GT(b.text.size(), 1500u);
    }
}

TEST_F(SubagentReading, CodexModelFollowsOrdinal) {
    std::string text = R"({"type":"turn_context","payload":{"model":"base"}})" "\n"
                       R"({"type":"turn_context","ordinal":3,"payload":{"model":"early"}})" "\n"
                       R"({"type":"turn_context","ordinal":9,"payload":{"model":"late"}})" "\n";
    auto path = home.codex_sessions() / "rollout-1-abc.jsonl";
    Home::write(path, text);
    EXPECT_EQ(read(path).model, "base");
    EXPECT_EQ(read(path, 0, 0, std::nullopt, 5).model, "late");
    EXPECT_EQ(read(path).hidden_records, 3u);
    EXPECT_EQ(subagent_read({}, path.string(), 0, 0, std::nullopt, std::nullopt)["model"], "base");
}

TEST_F(SubagentReading, PlainTextChunks) {
    std::string lines;
    for (int i = 0; i < 400; ++i) {
        lines.append(99, static_cast<char>('a' + i % 26));
        lines.push_back('\n');
    }
    Home::write(output(), lines);
    auto page = read(output());
    ASSERT_EQ(page.steps.size(), 3u);
    EXPECT_EQ(page.steps[0].offset, 0u);
    EXPECT_EQ(page.steps[1].offset, 16000u);
    EXPECT_EQ(page.steps[2].offset, 32000u);
    EXPECT_EQ(page.steps[2].blocks[0].full_length, 8000u);
    EXPECT_EQ(page.steps[0].role, "user");
    EXPECT_TRUE(page.at_end);
    EXPECT_FALSE(page.model);

    std::string with_url(15990, 'p');
    with_url.append(" data:image/png;base64,");
    with_url.append(500000 - 16013, 'Q');
    with_url.append("\" tail\n");
    Home::write(output("img.txt"), with_url);
    auto img = read(output("img.txt"));
    ASSERT_FALSE(img.steps.empty());
    EXPECT_EQ(img.steps[0].blocks[0].full_length, 500000u);  // the URL that starts in the chunk is not split
    EXPECT_NE(img.steps[0].blocks[0].text.find("[image]"), std::string::npos);
    EXPECT_EQ(img.steps[0].blocks[0].text.find("QQQQ"), std::string::npos);
}

TEST_F(SubagentReading, OverlongLineWithoutLineFeed) {
    Home::write(agent(), "");
    int fd = ::open(agent().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 100ll * 1024 * 1024), 0);
    auto none = read(agent());
    EXPECT_TRUE(none.steps.empty());
    EXPECT_EQ(none.next_offset, 0u);
    EXPECT_TRUE(none.partial_tail);
    EXPECT_FALSE(none.at_end);
    EXPECT_EQ(none.hidden_records, 0u);

    std::uint64_t at = 80ull * 1024 * 1024;
    ASSERT_EQ(::pwrite(fd, "\n", 1, static_cast<off_t>(at)), 1);
    ::close(fd);
    auto skipped = read(agent());
    EXPECT_EQ(skipped.next_offset, at + 1);
    EXPECT_EQ(skipped.hidden_records, 1u);
    EXPECT_FALSE(skipped.partial_tail);
    EXPECT_FALSE(skipped.at_end);
}

TEST_F(SubagentReading, ExpandBlocks) {
    std::string line = R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"},)"
                       R"({"type":"tool_use","id":"t","name":"Edit","input":{"b":[1,2],"a":{}}},{"type":"image"}]}})";
    Home::write(agent(), "garbage\n" + line + "\n" + R"({"type":"system"})" + "\n");
    std::uint64_t offset = 8;
    EXPECT_EQ(subagent_expand_blocking({}, agent().string(), offset, 0), "hi");
    EXPECT_EQ(subagent_expand_blocking({}, agent().string(), offset, 1), "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": {}\n}");
    EXPECT_EQ(subagent_expand({}, agent().string(), offset, 2), Json(""));
    EXPECT_EQ(error_of([&] { subagent_expand_blocking({}, agent().string(), offset, 3); }), "block index out of range");
    EXPECT_EQ(error_of([&] { subagent_expand_blocking({}, agent().string(), 1000, 0); }),
              "record offset past end of transcript");
    EXPECT_EQ(error_of([&] { subagent_expand_blocking({}, agent().string(), offset + line.size() + 1, 0); }),
              "record has no content");
    EXPECT_EQ(error_of([&] { subagent_expand_blocking({}, agent().string(), 0, 0); }).rfind("json: ", 0), 0u);

    Home::write(output(), "plain data:text/plain,abc\nnext");
    EXPECT_EQ(subagent_expand_blocking({}, output().string(), 0, 99), "plain [image]");

    Home::write(home.path("outside") / "agent-x.jsonl", line + "\n");
    EXPECT_EQ(error_of([&] { subagent_expand_blocking({}, (home.path("outside") / "agent-x.jsonl").string(), 0, 0); }),
              "transcript path outside the allowed directories");
    EXPECT_EQ(error_of([&] { read(home.path("outside") / "agent-x.jsonl"); }),
              "transcript path outside the allowed directories");
}

}  // namespace
}  // namespace klavora::subagent_transcript
