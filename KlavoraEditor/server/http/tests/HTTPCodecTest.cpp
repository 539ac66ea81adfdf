#include "KlavoraEditor/server/http/HTTPCodec.h"

#include <gtest/gtest.h>

using namespace klavora::editor;

namespace {

std::string head(const std::string& lines) { return "POST /control HTTP/1.1\r\n" + lines + "\r\n"; }

}  // namespace

TEST(HTTPCodec, FramingVerdicts) {
    struct Case {
        std::string buffer;
        FrameVerdict verdict;
    };
    const Case cases[] = {
        {"GET /health HTTP/1.1\r\n", FrameVerdict::needMore},
        {std::string(65537, 'a'), FrameVerdict::malformed},
        {std::string(65536, 'a'), FrameVerdict::needMore},
        {head("Host: x\r\n"), FrameVerdict::complete},
        {head("Host: x\r\n") + "z", FrameVerdict::malformed},
        {head("Content-Length: 5\r\n") + "abc", FrameVerdict::needMore},
        {head("Content-Length: 5\r\n") + "abcde", FrameVerdict::complete},
        {head("Content-Length: 5\r\n") + "abcdef", FrameVerdict::malformed},
        {head("Content-Length: +5\r\n") + "abcde", FrameVerdict::complete},
        {head("Content-Length: 5\r\nContent-Length: 5\r\n") + "abcde", FrameVerdict::malformed},
        {head("Content-Length: -1\r\n"), FrameVerdict::malformed},
        {head("Content-Length: 5x\r\n"), FrameVerdict::malformed},
        {head("TRANSFER-Encoding: chunked\r\n"), FrameVerdict::malformed},
        {head("Host: a\r\nhost: b\r\n"), FrameVerdict::malformed},
        {head("Accept: a\r\nAccept: b\r\n"), FrameVerdict::complete},
        {head("X-Empty:\r\n"), FrameVerdict::malformed},
        {head("NoColonHere\r\n"), FrameVerdict::malformed},
        {head("Content-Length: 16777216\r\n"), FrameVerdict::malformed},
        {"POST / HTTP/1.1\nHost: x\n\n", FrameVerdict::needMore},
    };
    for (const auto& c : cases) EXPECT_EQ(HTTPCodec::frameRequest(c.buffer), c.verdict) << c.buffer.substr(0, 80);
}

TEST(HTTPCodec, HeaderLinesSplitOnceAndTrim) {
    auto pairs = HTTPCodec::headerLines("GET / HTTP/1.1\r\n:a:b\r\nName :  v:w \r\nBlank:   ");
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 3u);
    EXPECT_EQ((*pairs)[0], (std::pair<std::string, std::string>{"a", "b"}));
    EXPECT_EQ((*pairs)[1], (std::pair<std::string, std::string>{"name", "v:w"}));
    EXPECT_EQ((*pairs)[2].second, "");
    EXPECT_FALSE(HTTPCodec::headerLines("GET / HTTP/1.1\r\n:value"));
    EXPECT_FALSE(HTTPCodec::headerLines("GET / HTTP/1.1\r\nname:"));
}

TEST(HTTPCodec, ParseRequestKeepsMethodCaseDropsQueryAndKeepsBody) {
    std::string body = "line\r\n\r\nmore";
    auto parsed = HTTPCodec::parseRequest("post   /mcp?x=1 HTTP/1.1\r\nAccept: a\r\nAccept: b\r\n\r\n" + body);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->method, "post");
    EXPECT_EQ(parsed->path, "/mcp");
    EXPECT_EQ(parsed->headers.at("Accept"), "b");
    EXPECT_EQ(parsed->body, body);
    EXPECT_EQ(parsed->header("ACCEPT"), "b");
    EXPECT_FALSE(HTTPCodec::parseRequest("GET\r\n\r\n"));
    EXPECT_FALSE(HTTPCodec::parseRequest("GET / HTTP/1.1\r\n\r\n\xff\xfe"));
    auto bodiless = HTTPCodec::parseRequest("GET /health HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(bodiless);
    EXPECT_FALSE(bodiless->body);
}

TEST(HTTPCodec, ResponseWriting) {
    EXPECT_EQ(HTTPCodec::responseHead(404, {{"Content-Length", "0"}}), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(HTTPCodec::reasonPhrase(406), "Unknown");
    EXPECT_EQ(HTTPCodec::jsonResponse("{}", 200, "close"),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

TEST(HTTPCodec, ConstantTimeEqual) {
    EXPECT_TRUE(HTTPCodec::constantTimeEqual("secret", "secret"));
    EXPECT_FALSE(HTTPCodec::constantTimeEqual("secret", "secret!"));
    EXPECT_FALSE(HTTPCodec::constantTimeEqual("secret", "secreT"));
    EXPECT_FALSE(HTTPCodec::constantTimeEqual("", "a"));
    EXPECT_TRUE(HTTPCodec::constantTimeEqual("", ""));
}

TEST(HTTPCodec, ProjectHeader) {
    EXPECT_EQ(HTTPCodec::decodeProjectHeader(std::string("L3RtcC9GaWxtLmtscHJvamVjdA==")), "/tmp/Film.klproject");
    EXPECT_FALSE(HTTPCodec::decodeProjectHeader(std::nullopt));
    EXPECT_FALSE(HTTPCodec::decodeProjectHeader(std::string("")));
    EXPECT_FALSE(HTTPCodec::decodeProjectHeader(std::string("L3Rt\nY3A=")));
    EXPECT_FALSE(HTTPCodec::decodeProjectHeader(std::string("L3RtcC9GaWxtLmtscHJvamVjdA")));  // no padding
    EXPECT_FALSE(HTTPCodec::decodeProjectHeader(std::string(16385, 'A')));
    EXPECT_FALSE(HTTPCodec::decodeProjectHeader(std::string("//79")));  // not UTF-8
}
