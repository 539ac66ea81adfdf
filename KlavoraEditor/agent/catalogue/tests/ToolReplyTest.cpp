#include "KlavoraEditor/agent/catalogue/ToolReply.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

ToolReply replyOf(std::vector<ToolReplyBlock> blocks) { return {std::move(blocks), false, std::nullopt}; }
ToolReplyBlock text(std::string t) { return ToolReplyBlock::makeText(std::move(t)); }
ToolReplyBlock image() { return ToolReplyBlock::makeImage("AAAA", "image/jpeg"); }

TEST(ToolReplyStamp, InsertsTheRevisionIntoTheLastJsonObjectBlockByteForByte) {
    struct Case {
        std::vector<ToolReplyBlock> blocks;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{text("{}")}, {"{\"revision\":7}"}},
        {{text("{\"a\": 1}\n")}, {"{\"a\": 1,\"revision\":7}\n"}},
        {{text("{ \"b\" : [1, 2] }  ")}, {"{ \"b\" : [1, 2] ,\"revision\":7}  "}},
        {{text("{\"revision\":3}")}, {"{\"revision\":3,\"revision\":7}"}},
        {{text("{\"x\":1}"), text("plain prose")}, {"{\"x\":1,\"revision\":7}", "plain prose"}},
        {{text("{\"x\":1}"), text("{\"y\":2}")}, {"{\"x\":1}", "{\"y\":2,\"revision\":7}"}},
        {{text("[1,2]")}, {"[1,2]", "{\"revision\":7}"}},
    };
    for (const auto& c : cases) {
        auto stamped = replyOf(c.blocks).stampingRevision(7);
        ASSERT_EQ(stamped.content.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(stamped.content[i].text, c.expected[i]);
    }
    auto imageOnly = replyOf({image()}).stampingRevision(-2);
    ASSERT_EQ(imageOnly.content.size(), 2u);
    EXPECT_EQ(imageOnly.content[0], image());
    EXPECT_EQ(imageOnly.content[1].text, "{\"revision\":-2}");
}

TEST(ToolReplyStamp, LeavesErrorRepliesAlone) {
    auto error = ToolReply::error("{\"a\":1}", RefusalKind::busy);
    EXPECT_EQ(error.stampingRevision(4), error);
}

TEST(ToolReplyResult, ConvertsBlocksAndOmitsIsErrorOnSuccess) {
    auto ok = replyOf({text("{\"a\":1}"), image(), text("prose")});
    auto result = ok.callToolResult(false);
    EXPECT_EQ(result.dump(),
              R"({"content":[{"text":"{\"a\":1}","type":"text"},{"data":"AAAA","mimeType":"image/jpeg","type":"image"},{"text":"prose","type":"text"}]})");
    auto structured = ok.callToolResult(true);
    EXPECT_EQ(structured["structuredContent"], nlohmann::json({{"a", 1}}));
    EXPECT_FALSE(structured.contains("isError"));

    auto failed = ToolReply::error("clips_mask.width takes a finite number.", RefusalKind::invalidValue).callToolResult(false);
    EXPECT_EQ(failed.dump(),
              R"({"content":[{"text":"clips_mask.width takes a finite number.","type":"text"}],"isError":true})");
}

TEST(ToolReplyBlockJson, RoundTripsAndRefusesBadShapes) {
    for (const auto& block : {text("hi"), image()}) EXPECT_EQ(ToolReplyBlock::fromJson(block.toJson()), block);
    for (const char* bad : {R"({"text":"x"})", R"({"kind":"video","text":"x"})", R"({"kind":"text","text":3})",
                            R"({"kind":"image","base64":"x"})"}) {
        EXPECT_THROW(ToolReplyBlock::fromJson(nlohmann::json::parse(bad)), ToolRefusal) << bad;
    }
}

}  // namespace
}  // namespace klavora::editor
