#include "KlavoraEditor/server/mcp/McpSessionTable.h"

#include <gtest/gtest.h>

using namespace klavora::mcp;

namespace {

constexpr std::uint16_t kPort = 4100;

std::shared_ptr<McpServer> server() {
    auto made = std::make_shared<McpServer>(McpServer::Info{"s", "1", std::nullopt});
    made->setTools({{"echo", "Echo", Json{{"type", "object"}}}},
                   [](const std::string&, const Json& arguments) { return ToolResult::text(arguments.dump()); });
    return made;
}

HttpRequest post(Json body, std::map<std::string, std::string> extra = {}) {
    HttpRequest request{"POST",
                        {{"Host", "127.0.0.1:4100"},
                         {"Content-Type", "application/json"},
                         {"Accept", "application/json, text/event-stream"}},
                        body.dump(),
                        "/mcp"};
    for (auto& [name, value] : extra) request.headers[name] = value;
    return request;
}

Json initialize() {
    return Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"protocolVersion", "2025-06-18"}}}};
}

Json toolsList(int id = 2) { return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/list"}}; }

std::unique_ptr<StreamableHttpTransport> stateful() {
    auto transport = std::make_unique<StreamableHttpTransport>(
        StreamableHttpTransport::Options{true, kPort, [] { return std::string("session-1"); }});
    transport->connect(server());
    return transport;
}

}  // namespace

TEST(StreamableHttpTransport, SessionLifecycle) {
    auto made = stateful();
    auto& transport = *made;
    auto opened = transport.handle(post(initialize()));
    ASSERT_EQ(opened.status(), 200);
    EXPECT_EQ(opened.header("mcp-session-id"), "session-1");
    EXPECT_EQ(Json::parse(opened.body)["result"]["protocolVersion"], "2025-06-18");

    EXPECT_EQ(transport.handle(post(initialize())).status(), 400);  // already initialized
    EXPECT_EQ(transport.handle(post(toolsList())).status(), 400);   // no session header
    EXPECT_EQ(transport.handle(post(toolsList(), {{"Mcp-Session-Id", "other"}})).status(), 404);
    auto listed = transport.handle(post(toolsList(), {{"mcp-session-id", "session-1"}}));
    ASSERT_EQ(listed.kind, TransportAnswer::Kind::data);
    EXPECT_EQ(Json::parse(listed.body)["result"]["tools"][0]["name"], "echo");

    auto notified = transport.handle(
        post(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, {{"Mcp-Session-Id", "session-1"}}));
    EXPECT_EQ(notified.kind, TransportAnswer::Kind::accepted);

    HttpRequest get = post(Json::object(), {{"Mcp-Session-Id", "session-1"}});
    get.method = "GET";
    EXPECT_EQ(transport.handle(get).status(), 405);

    HttpRequest end = get;
    end.method = "DELETE";
    EXPECT_EQ(transport.handle(end).status(), 200);
    EXPECT_EQ(transport.handle(post(toolsList(), {{"Mcp-Session-Id", "session-1"}})).status(), 404);
}

TEST(StreamableHttpTransport, RequestChecks) {
    auto made = stateful();
    auto& transport = *made;
    struct Case {
        std::map<std::string, std::string> headers;
        std::string body;
        int status;
    };
    const Case cases[] = {
        {{{"Host", "evil.example:4100"}}, initialize().dump(), 403},
        {{{"Host", "127.0.0.1:4101"}}, initialize().dump(), 403},
        {{{"Origin", "http://evil.example"}}, initialize().dump(), 403},
        {{{"Origin", "http://localhost:4100"}}, "{", 400},
        {{{"Content-Type", "text/plain"}}, initialize().dump(), 415},
        {{{"Accept", "text/html"}}, initialize().dump(), 406},
        {{}, "[]", 400},
    };
    for (const auto& c : cases) {
        auto request = post(Json::object(), c.headers);
        request.body = c.body;
        auto answer = transport.handle(request);
        EXPECT_EQ(answer.status(), c.status) << c.body;
        EXPECT_TRUE(Json::parse(answer.body).contains("error"));
    }
    ASSERT_EQ(transport.handle(post(initialize(), {{"Host", "[::1]:4100"}})).status(), 200);
    EXPECT_EQ(transport.handle(post(toolsList(), {{"Mcp-Session-Id", "session-1"}, {"MCP-Protocol-Version", "1999-01-01"}}))
                  .status(),
              400);
}

TEST(StreamableHttpTransport, StatelessAnswersAsEventStreamWhenJsonIsNotAccepted) {
    StreamableHttpTransport transport({false, kPort, {}});
    transport.connect(server());
    auto answer = transport.handle(post(toolsList(), {{"Accept", "text/event-stream"}}));
    ASSERT_EQ(answer.kind, TransportAnswer::Kind::stream);
    ASSERT_EQ(answer.chunks.size(), 1u);
    EXPECT_EQ(answer.chunks[0].rfind("event: message\ndata: {", 0), 0u);
    EXPECT_EQ(answer.header("content-type"), "text/event-stream");
    auto batch = transport.handle(post(Json::array({toolsList(1), toolsList(2)})));
    EXPECT_EQ(Json::parse(batch.body).size(), 2u);
    EXPECT_FALSE(answer.header("mcp-session-id"));
}

TEST(McpSessionTable, IdleExpiryAndLeastRecentlyUsedEviction) {
    auto now = McpSessionTable::Clock::now();
    std::vector<std::string> lines;
    McpSessionTable table({std::chrono::seconds(3600), 3}, [&](const std::string& line) { lines.push_back(line); },
                          [&] { return now; });
    auto entry = [] {
        return McpSessionTable::Entry{0, {}, server(), std::make_shared<StreamableHttpTransport>(
                                                           StreamableHttpTransport::Options{true, kPort, {}})};
    };
    table.add("a", entry());
    now += std::chrono::seconds(1);
    table.add("b", entry());
    now += std::chrono::seconds(1);
    table.add("c", entry());
    EXPECT_EQ(lines.back(), "opened session id=c total=3");
    now += std::chrono::seconds(1);
    ASSERT_TRUE(table.touch("a"));  // a is now the most recent
    table.add("d", entry());         // evicts b, the least recently used
    EXPECT_EQ(table.size(), 3u);
    EXPECT_FALSE(table.touch("b"));
    EXPECT_TRUE(table.touch("a"));

    now += std::chrono::seconds(3601);
    EXPECT_FALSE(table.touch("c"));  // expired even before the sweep
    table.sweep(false);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "dropped idle session id=c"), lines.end());
}
