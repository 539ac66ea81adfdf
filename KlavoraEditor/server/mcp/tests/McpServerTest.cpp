#include "KlavoraEditor/server/mcp/McpServer.h"

#include <gtest/gtest.h>

using namespace klavora::mcp;

namespace {

McpServer echoServer() {
    McpServer server({"test-server", "9.9.9", "Use the echo tool."});
    server.setTools({{"echo", "Echoes its text.", Json{{"type", "object"}}}},
                    [](const std::string& name, const Json& arguments) {
                        if (name != "echo") return ToolResult::text("Unknown tool " + name + ".", true);
                        return ToolResult::text(arguments.value("text", ""));
                    });
    return server;
}

Json request(const std::string& method, Json params = Json::object(), Json id = 1) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
}

}  // namespace

TEST(McpServer, InitializeNegotiatesEachSupportedVersionAndFallsBackToTheNewest) {
    auto server = echoServer();
    for (const auto& version : supportedProtocolVersions()) {
        auto reply = server.handleMessage(request("initialize", {{"protocolVersion", version}}));
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["protocolVersion"], version);
        EXPECT_EQ((*reply)["result"]["serverInfo"]["name"], "test-server");
        EXPECT_EQ((*reply)["result"]["instructions"], "Use the echo tool.");
        EXPECT_EQ((*reply)["result"]["capabilities"]["tools"]["listChanged"], false);
    }
    auto future = server.handleMessage(request("initialize", {{"protocolVersion", "2099-01-01"}}));
    EXPECT_EQ((*future)["result"]["protocolVersion"], "2025-11-25");
}

TEST(McpServer, ToolsListCallAndResources) {
    auto server = echoServer();
    auto listed = server.handleMessage(request("tools/list"));
    ASSERT_EQ((*listed)["result"]["tools"].size(), 1u);
    EXPECT_EQ((*listed)["result"]["tools"][0]["name"], "echo");

    auto called = server.handleMessage(request("tools/call", {{"name", "echo"}, {"arguments", {{"text", "hi"}}}}));
    EXPECT_EQ((*called)["result"]["content"][0]["text"], "hi");
    EXPECT_FALSE((*called)["result"].contains("isError"));

    auto unknown = server.handleMessage(request("tools/call", {{"name", "nope"}}));
    EXPECT_EQ((*unknown)["result"]["isError"], true);

    auto resources = server.handleMessage(request("resources/list"));
    EXPECT_TRUE((*resources)["result"]["resources"].empty());
}

TEST(McpServer, MalformedMessagesGetJsonRpcErrors) {
    auto server = echoServer();
    struct Case {
        Json message;
        int code;
    };
    const Case cases[] = {
        {Json::array(), rpc::invalidRequest},
        {Json{{"jsonrpc", "1.0"}, {"id", 1}, {"method", "ping"}}, rpc::invalidRequest},
        {Json{{"jsonrpc", "2.0"}, {"id", Json::object()}, {"method", "ping"}}, rpc::invalidRequest},
        {request("no/such/method"), rpc::methodNotFound},
        {request("tools/call", {{"name", 5}}), rpc::invalidParams},
        {request("tools/call", {{"name", "echo"}, {"arguments", "text"}}), rpc::invalidParams},
    };
    for (const auto& c : cases) {
        auto reply = server.handleMessage(c.message);
        ASSERT_TRUE(reply) << c.message;
        EXPECT_EQ((*reply)["error"]["code"], c.code) << c.message;
    }
    EXPECT_FALSE(server.handleMessage(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
    EXPECT_EQ((*server.handleMessage(request("ping", {}, "abc")))["id"], "abc");
}
