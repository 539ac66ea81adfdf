#include "src/agents/subagent_transcript/scrub.h"

#include <gtest/gtest.h>

namespace klavora::subagent_transcript {
namespace {

std::string b64(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
    return s;
}

TEST(SubagentScrub, DataUrls) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    std::vector<Case> cases = {
        {"html attribute", "<img src=\"data:image/png;base64," + b64(10000) + "\"/>", "<img src=\"[image]\"/>"},
        {"preceded by a letter", "xdata:image/png;base64,AAAA", "xdata:image/png;base64,AAAA"},
        {"plain in parentheses", "(data:text/plain,hello world)", "([image])"},
        {"plain at start", "data:text/plain,hello world", "[image] world"},
        {"base64 then key line", "data:image/png;base64,QUJD\nkey: value", "[image]\nkey: value"},
        {"base64 continues on next line", "data:image/png;base64,QUJD\nREVG\nend: 1", "[image]\nend: 1"},
        {"header 252 bytes", "data:" + std::string(245, 'x') + ";base64,QUJD", "[image]"},
        {"header 253 bytes", "data:" + std::string(246, 'x') + ";base64,QUJD", "data:" + std::string(246, 'x') + ";base64,QUJD"},
        {"case-insensitive scheme", "'DATA:image/gif;BASE64,R0lG'", "'[image]'"},
        {"percent padding stops at next line", "data:a;base64,QQ%3D\nQUJD", "[image]\nQUJD"},
        {"no comma", "data:image/png base64", "data:image/png base64"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(scrub_data_urls(c.in), c.out) << c.name;
}

TEST(SubagentScrub, LongEncodedRuns) {
    EXPECT_EQ(scrub_data_urls("x " + b64(4095) + " y"), "x " + b64(4095) + " y");
    EXPECT_EQ(scrub_data_urls("x " + b64(4096) + " y"), "x [binary omitted] y");
    // A run ends where "data:" follows a padding byte, so the URL is still found.
    EXPECT_EQ(scrub_data_urls("ab=data:text/plain,zz"), "ab=[image]");
}

TEST(SubagentScrub, MediaValuesAndCodexText) {
    Json value = Json::parse(R"({"a":[{"type":"image_url","url":"x"},{"type":5,"v":"data:text/plain,q"}],"t":"ok"})");
    EXPECT_EQ(compact(scrub_media_value(value)), R"({"a":["[image]",{"type":5,"v":"[image]"}],"t":"ok"})");

    Json number_text = "42";
    EXPECT_EQ(scrub_codex_media_text(&number_text), "42");
    Json encoded = "[1, {\"b\": 2,   \"a\": \"\\u0001\"}]";
    EXPECT_EQ(scrub_codex_media_text(&encoded), "[1,{\"b\":2,\"a\":\"\\u0001\"}]");
    Json plain = "not json data:text/plain,x";
    EXPECT_EQ(scrub_codex_media_text(&plain), "not json [image]");
    Json null_value = nullptr;
    EXPECT_EQ(scrub_codex_media_text(&null_value), "");
    EXPECT_EQ(scrub_codex_media_text(nullptr), "");
    Json obj = Json::parse(R"({"cmd":["ls"]})");
    EXPECT_EQ(scrub_codex_media_text(&obj), R"({"cmd":["ls"]})");
}

TEST(SubagentScrub, InjectedContext) {
    EXPECT_TRUE(is_codex_injected_context("  \n<user_instructions>do"));
    EXPECT_TRUE(is_codex_injected_context("<permissions instructions>"));
    EXPECT_FALSE(is_codex_injected_context("hello <environment_context>"));
    EXPECT_FALSE(is_codex_injected_context("<Environment_context>"));
}

TEST(SubagentScrub, TextLimits) {
    auto whole = clip("0123456789", 10);
    EXPECT_EQ(whole.text, "0123456789");
    EXPECT_FALSE(whole.cut);
    EXPECT_EQ(whole.count, 10u);
    auto cut = clip("0123456789", 9);
    EXPECT_EQ(cut.text, "012345678");
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.count, 10u);

    EXPECT_EQ(clip_meta(std::string(300, 'a'))->size(), 256u);
    EXPECT_EQ(clip_meta(std::string(200, '\n'))->size(), 128u);
    EXPECT_EQ(clip_meta(std::string(255, 'a') + "\xC3\xA9")->size(), 255u);  // never splits a character
    EXPECT_FALSE(clip_meta(std::nullopt));
    EXPECT_EQ(clip_meta_string(std::string("abcdef"), 3), "abc\xE2\x80\xA6");
    EXPECT_EQ(clip_meta_string(std::string("abc"), 3), "abc");

    EXPECT_EQ(json_prefix_len("short"), 5u);
    EXPECT_EQ(json_prefix_len(std::string(300000, 'a')), 262142u);
    EXPECT_EQ(json_prefix_len(std::string(200000, '"')), 131071u);
    EXPECT_EQ(escaped_size(std::string("a\"\x01\n")), 1u + 2 + 6 + 2);
}

}  // namespace
}  // namespace klavora::subagent_transcript
