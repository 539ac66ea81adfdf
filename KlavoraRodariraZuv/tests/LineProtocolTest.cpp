#include "KlavoraRodariraZuv/protocol/LineProtocol.h"

#include <gtest/gtest.h>

namespace rodarira::protocol {
namespace {

TEST(LineProtocol, ReplyLinesAreCompactSortedAndEscapeSlashes) {
    nlohmann::json result = nlohmann::json::parse(R"({"zeta":1,"alpha":{"b":2,"a":"x/y\nz"}})");
    auto line = replyLine("1", &result, nullptr);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, R"({"id":"1","ok":true,"result":{"alpha":{"a":"x\/y\nz","b":2},"zeta":1}})");
    std::string error = "Missing targetId.";
    EXPECT_EQ(*replyLine("7", nullptr, &error), R"({"error":"Missing targetId.","id":"7","ok":false})");
    // Both given: all four keys, not ok.
    EXPECT_NE(replyLine("7", &result, &error).value().find("\"ok\":false"), std::string::npos);
}

TEST(LineProtocol, UnwritableTextWritesNothing) {
    nlohmann::json result = {{"bad", std::string("\xff\xfe")}};
    EXPECT_FALSE(replyLine("1", &result, nullptr));
    EXPECT_FALSE(eventLine({{"event", std::string("\xc3")}}));
}

TEST(LineProtocol, IntakeDropsWhatTheProtocolDrops) {
    struct Case {
        std::string line;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {R"({"id":"1","op":"status"})", true},
        {R"({"id":1,"op":"status"})", false},
        {R"({"id":"1","op":5})", false},
        {R"({"op":"status"})", false},
        {"", false},
        {"   ", false},
        {R"([{"id":"1","op":"status"}])", false},
        {R"("text")", false},
        {R"({"id":"1","op":"status")", false},
        {std::string(300, '[') + std::string(300, ']'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseRequestLine(c.line).has_value(), c.accepted) << c.line.substr(0, 40);
}

TEST(LineProtocol, SizeLimitsDependOnTheOperation) {
    auto padded = [](const std::string& op, std::size_t size) {
        std::string head = R"({"id":"1","op":")" + op + R"(","pad":")";
        std::string tail = "\"}";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    EXPECT_TRUE(parseRequestLine(padded("status", 127'999)));
    EXPECT_FALSE(parseRequestLine(padded("status", 128'000)));
    EXPECT_TRUE(parseRequestLine(padded("presentation", 200'000)));
    EXPECT_TRUE(parseRequestLine(padded("presentation", 2'999'999)));
    EXPECT_FALSE(parseRequestLine(padded("presentation", 3'000'000)));
}

TEST(LineProtocol, ArgsThatAreNotAnObjectCountAsEmpty) {
    auto r = parseRequestLine(R"({"id":"1","op":"status","args":[1,2]})");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->args.is_object() && r->args.empty());
}

}  // namespace
}  // namespace rodarira::protocol
