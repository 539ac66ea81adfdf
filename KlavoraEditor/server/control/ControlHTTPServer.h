#pragma once
// The editor's loopback control server on 127.0.0.1: every request carries the bearer secret
// (compared in constant time, never logged); routes for health, control operations, the
// protected-resource document and the MCP endpoints with their sessions. Connections are
// limited in number, time and size; a bad request gets its refusal and the server goes on.
// Network work runs on one I/O thread; requests are handled on a small pool, so a handler may
// wait for the editor's main thread without stalling other connections.

#include "KlavoraEditor/server/control/EditorControlRecords.h"
#include "KlavoraEditor/server/http/HTTPCodec.h"
#include "KlavoraEditor/server/mcp/McpSessionTable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klavora::editor {

// Agent tool calls running in this process, as /health reports them.
namespace ActiveToolCalls {
void enter();
void leave();
int current();
}  // namespace ActiveToolCalls

class ControlHTTPServer : public std::enable_shared_from_this<ControlHTTPServer> {
public:
    enum class API { legacy = 0, pilot = 1 };
    using McpFactory = std::function<std::shared_ptr<const mcp::McpServer>(const std::optional<std::string>& projectPath)>;
    using ControlHandler = std::function<EditorControlResponse(const EditorControlRequest&)>;
    // An extra authenticated route answering a JSON body with 200, connection kept open.
    using Route = std::function<std::string(const ParsedRequest&)>;

    struct Limits {
        std::size_t maxConnections = 128;
        std::chrono::milliseconds silence{15000};
        std::chrono::milliseconds wholeRequest{30000};
        std::chrono::milliseconds sweepInterval{300000};
        std::size_t readSize = 1048576;
        mcp::McpSessionTable::Limits sessions;
        std::size_t handlerThreads = 4;
    };
    struct Options {
        std::uint16_t port = 0;
        std::string secret;
        std::string mode = "visible";  // what /health reports
        ControlHandler control;
        McpFactory makeServer;
        McpFactory makePilotServer;  // empty: no /mcp/v2
        std::map<std::string, Route> extraRoutes;
        Limits limits;
    };

    static std::shared_ptr<ControlHTTPServer> create(Options options);
    ~ControlHTTPServer();

    // Binds 127.0.0.1 and starts serving; returns the bound port. Throws std::system_error.
    std::uint16_t start();
    // Closes the listener, every connection and every session at once. Idempotent.
    void stop();

    std::uint16_t port() const { return port_.load(); }
    std::size_t liveSessions() const { return sessions_.size(); }
    std::size_t openConnections() const { return openConnections_.load(); }
    nlohmann::json healthBody() const;

private:
    struct Impl;
    class Connection;
    struct Reply;
    explicit ControlHTTPServer(Options options);
    static void acceptNext(const std::weak_ptr<ControlHTTPServer>& weak);
    static void sweepLater(const std::weak_ptr<ControlHTTPServer>& weak);

    Reply handleRequest(const ParsedRequest& request);
    Reply handleControl(const ParsedRequest& request);
    Reply handleMCP(const ParsedRequest& request, API api);
    mcp::TransportAnswer bindProjectSession(const mcp::HttpRequest& request, API api);
    mcp::TransportAnswer fallback(const mcp::HttpRequest& request, API api);
    const McpFactory& factory(API api) const;
    bool authorised(std::string_view authorization) const;

    Options options_;
    std::atomic<std::uint16_t> port_{0};
    std::atomic<std::size_t> openConnections_{0};
    mcp::McpSessionTable sessions_;
    std::mutex fallbackMutex_;
    struct Fallback {
        std::optional<std::string> project;
        std::shared_ptr<const mcp::McpServer> server;
        std::shared_ptr<mcp::StreamableHttpTransport> transport;
    };
    std::map<API, Fallback> fallbacks_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace klavora::editor
