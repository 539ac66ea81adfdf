#include "KlavoraEditor/server/control/tests/ControlTestSupport.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace klavora::editor;
using namespace klavora::editor::test_support;
namespace mcp = klavora::mcp;
using namespace std::chrono_literals;

namespace {

std::string raw(ControlFixture& f, const std::string& head) {
    LoopbackConnection connection(f.port(), 5s);
    connection.sendRaw(head);
    return connection.readToEnd();
}

std::string authorisedHead(ControlFixture& f, const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + f.bearer() + "\r\n" + extra + "\r\n";
}

const std::string kUnauthorized = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nContent-Length: 0\r\n\r\n";

mcp::Json initialize(const std::string& version = "2025-03-26") {
    return {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
            {"params", {{"protocolVersion", version}, {"capabilities", mcp::Json::object()},
                        {"clientInfo", {{"name", "test"}, {"version", "1"}}}}}};
}

LoopbackHttp::Headers mcpHeaders(ControlFixture& f, std::optional<std::string> session = std::nullopt) {
    LoopbackHttp::Headers headers = {{"Content-Type", "application/json"},
                                     {"Accept", "application/json, text/event-stream"}};
    if (session) headers.emplace_back("Mcp-Session-Id", *session);
    (void)f;
    return headers;
}

}  // namespace

TEST(ControlHTTPServer, BearerIsCheckedBeforeEverythingElse) {
    ControlFixture f;
    for (const std::string path : {"/health", "/.well-known/oauth-protected-resource", "/control", "/mcp"})
        EXPECT_EQ(raw(f, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"), kUnauthorized) << path;
    auto withCredential = [&](const std::string& value) {
        return raw(f, "GET /health HTTP/1.1\r\nAuthorization: " + value + "\r\n\r\n");
    };
    EXPECT_EQ(withCredential("bearer " + f.secret), kUnauthorized);
    EXPECT_EQ(withCredential("Bearer " + f.secret + "x"), kUnauthorized);
    EXPECT_EQ(withCredential("Bearer  " + f.secret), kUnauthorized);
    EXPECT_EQ(raw(f, "GET /health HTTP/1.1\r\nAuthorization: " + f.bearer() + "\r\nX-Empty:\r\n\r\n"), kUnauthorized);
    // Right secret, bad framing: 400. The same without the secret: 401.
    auto twoHosts = "Host: a\r\nHost: b\r\n";
    EXPECT_EQ(raw(f, authorisedHead(f, "/health", twoHosts)), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(raw(f, std::string("GET /health HTTP/1.1\r\n") + twoHosts + "\r\n"), kUnauthorized);
    EXPECT_EQ(raw(f, std::string(65537, 'a')), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(raw(f, authorisedHead(f, "/health", "Transfer-Encoding: chunked\r\n")),
              "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
}

TEST(ControlHTTPServer, HealthAnswersOnceAndCloses) {
    ControlFixture f;
    LoopbackConnection connection(f.port(), 5s);
    connection.sendRaw(authorisedHead(f, "/health?verbose=1") + authorisedHead(f, "/health"));
    // The two requests arrive together: more bytes than the declared (empty) body is malformed.
    EXPECT_EQ(connection.readResponse().status, 400);

    LoopbackConnection single(f.port(), 5s);
    single.sendRaw(authorisedHead(f, "/health?verbose=1"));
    auto response = single.readResponse();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("connection"), "close");
    auto body = nlohmann::json::parse(response.body);
    EXPECT_EQ(response.body.find("{\"activeToolCalls\":0,\"mode\":\"headless\",\"pid\":"), 0u);
    EXPECT_EQ(body["port"], f.port());
    EXPECT_EQ(body["status"], "ok");
    EXPECT_TRUE(single.closedByPeer());
}

TEST(ControlHTTPServer, RoutesAndKeptConnections) {
    ControlFixture f;
    LoopbackConnection connection(f.port(), 5s);
    for (int i = 0; i < 2; ++i) {  // the protected-resource document keeps the connection open
        connection.sendRaw(authorisedHead(f, "/.well-known/oauth-protected-resource"));
        auto response = connection.readResponse();
        EXPECT_EQ(response.body, "{\"resource\":\"http://127.0.0.1:" + std::to_string(f.port()) + "\"}");
        EXPECT_FALSE(response.header("connection"));
    }
    for (const std::string path : {"/health/", "/Health", "/mcp/v2", "/nothing"})
        EXPECT_EQ(f.request("GET", path).status, 404) << path;
    EXPECT_EQ(f.request("GET", "/control").status, 400);
    EXPECT_EQ(f.request("POST", "/control", {}, std::string("{\"operation\":1}")).status, 400);
    auto failed = f.request("POST", "/control", {},
                            std::string(R"({"protocolVersion":1,"requestId":"x","operation":"nope","arguments":{}})"));
    EXPECT_EQ(failed.status, 400);
    EXPECT_EQ(nlohmann::json::parse(failed.body)["error"], "No control operation is named 'nope'.");
}

TEST(ControlHTTPServer, ConnectionLimitAndTimers) {
    ControlHTTPServer::Limits limits;
    limits.maxConnections = 3;
    limits.silence = 400ms;
    limits.wholeRequest = 1200ms;
    ControlFixture f(limits);
    std::vector<std::unique_ptr<LoopbackConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<LoopbackConnection>(f.port(), 5s));
        held.back()->sendRaw("GET /hea");  // half a head keeps each one open for now
    }
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (f.service && f.openConnectionsForTest() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    LoopbackConnection extra(f.port(), 5s);
    EXPECT_EQ(extra.readToEnd(), "");  // closed without an answer
    // Silent connections are cut without an answer after the silence limit.
    for (auto& connection : held) EXPECT_EQ(connection->readToEnd(), "");

    // A trickle that never goes silent is still cut at the whole-request limit.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(f.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::atomic<bool> done{false};
    auto started = std::chrono::steady_clock::now();
    std::thread writer([&] {
        while (!done && std::chrono::steady_clock::now() - started < 4s) {
            if (::send(fd, "G", 1, MSG_NOSIGNAL) != 1) break;
            std::this_thread::sleep_for(200ms);
        }
    });
    char byte;
    auto received = ::recv(fd, &byte, 1, 0);
    auto elapsed = std::chrono::steady_clock::now() - started;
    done = true;
    writer.join();
    ::close(fd);
    EXPECT_LE(received, 0);  // closed (or reset) without an answer
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(ControlHTTPServer, McpSessionsThroughTheServer) {
    std::vector<std::string> lines;
    auto previous = EditorLog::setSink([&](EditorLog::Level, std::string_view category, std::string_view message) {
        if (category == "control") lines.emplace_back(message);
    });
    {
        ControlFixture f;
        auto opened = f.request("POST", "/mcp", mcpHeaders(f), initialize().dump());
        ASSERT_EQ(opened.status, 200) << opened.body;
        auto session = opened.header("mcp-session-id");
        ASSERT_TRUE(session);
        EXPECT_EQ(opened.header("connection"), "keep-alive");
        EXPECT_EQ(nlohmann::json::parse(opened.body)["result"]["serverInfo"]["name"], "klavora-editor");

        auto list = mcp::Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}.dump();
        auto listed = f.request("POST", "/mcp", mcpHeaders(f, session), list);
        EXPECT_EQ(nlohmann::json::parse(listed.body)["result"]["tools"][0]["name"], "status_read");
        auto notified = f.request("POST", "/mcp", mcpHeaders(f, session),
                                  mcp::Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump());
        EXPECT_EQ(notified.status, 202);
        EXPECT_EQ(notified.header("content-length"), "0");

        EXPECT_EQ(f.request("DELETE", "/mcp", mcpHeaders(f, session)).status, 200);
        EXPECT_EQ(f.request("POST", "/mcp", mcpHeaders(f, session), list).status, 404);

        // Sessionless requests share one fallback per project.
        auto project = std::string("L3RtcC9BLmtscHJvamVjdA==");
        auto headers = mcpHeaders(f);
        headers.emplace_back("X-Klavora-Project", project);
        f.request("POST", "/mcp", headers, list);
        f.request("POST", "/mcp", headers, list);
        headers.back().second = "not base64!";
        f.request("POST", "/mcp", headers, list);
        ASSERT_EQ(f.tools->boundProjects.size(), 3u);  // the session, then two fallbacks
        EXPECT_EQ(f.tools->boundProjects[1], "/tmp/A.klproject");
        EXPECT_EQ(f.tools->boundProjects[2], std::nullopt);

        // A stream answer closes the connection after its events.
        auto streamHeaders = LoopbackHttp::Headers{{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
        auto streamed = f.request("POST", "/mcp", streamHeaders, list);
        EXPECT_EQ(streamed.header("connection"), "close");
        EXPECT_FALSE(streamed.header("content-length"));
        EXPECT_EQ(streamed.body.rfind("event: message\ndata: ", 0), 0u);
    }
    EditorLog::setSink(previous);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("opened session id=", 0) == 0 &&
                                                                line.find(" total=1") != std::string::npos; }),
              lines.end());
    for (const auto& line : lines) EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
}

TEST(ControlHTTPServer, HealthCountsRunningToolCallsAndShutdownWaitsForThem) {
    ControlFixture f;
    std::thread caller([&] {
        auto call = mcp::Json{{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/call"}, {"params", {{"name", "wait"}}}};
        f.request("POST", "/mcp", mcpHeaders(f), call.dump());
    });
    f.tools->waitUntilEntered();
    EXPECT_EQ(nlohmann::json::parse(f.request("GET", "/health").body)["activeToolCalls"], 1);
    // More waiting calls than request threads: health and control still answer.
    std::vector<std::thread> more;
    for (int i = 0; i < 5; ++i)
        more.emplace_back([&] {
            auto call = mcp::Json{{"jsonrpc", "2.0"}, {"id", 4}, {"method", "tools/call"}, {"params", {{"name", "wait"}}}};
            f.request("POST", "/mcp", mcpHeaders(f), call.dump());
        });
    EXPECT_TRUE([&] {
        for (int i = 0; i < 200; ++i) {
            if (nlohmann::json::parse(f.request("GET", "/health").body)["activeToolCalls"] == 4) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }());
    EXPECT_THROW(f.service->drainToolCalls(100ms), std::runtime_error);
    f.tools->release();
    caller.join();
    for (auto& thread : more) thread.join();
    EXPECT_NO_THROW(f.service->drainToolCalls(5s));
    EXPECT_EQ(nlohmann::json::parse(f.request("GET", "/health").body)["activeToolCalls"], 0);
}
