#pragma once
// The streamable HTTP transport: POSTed JSON-RPC messages answered as one JSON body or as a
// server-sent event stream, GET refused (no standalone stream), DELETE ends a session.
// A stateful transport owns one session id, handed out on the initialize answer and required
// on every later request; a stateless one serves any request without a session.
// Every request passes, in order: the Host/Origin check (loopback forms with the server's port),
// the content-type check, the protocol-version check and (stateful) the session check.

#include "KlavoraEditor/server/mcp/McpServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klavora::mcp {

class StreamableHttpTransport {
public:
    struct Options {
        bool stateful = true;
        std::uint16_t port = 0;
        std::function<std::string()> sessionIdGenerator;  // stateful only; a random UUID by default
    };

    explicit StreamableHttpTransport(Options options);

    void connect(std::shared_ptr<const McpServer> server);
    TransportAnswer handle(const HttpRequest& request);
    void disconnect();

    std::optional<std::string> sessionId() const;
    bool isClosed() const;

    // The loopback check alone, for callers that route before a transport exists.
    static bool hostAndOriginAllowed(const HttpRequest& request, std::uint16_t port);

private:
    TransportAnswer handlePost(const HttpRequest& request, std::unique_lock<std::mutex>& lock);
    std::optional<TransportAnswer> checkSession(const HttpRequest& request, bool initializing);

    Options options_;
    mutable std::mutex mutex_;
    std::shared_ptr<const McpServer> server_;
    std::optional<std::string> sessionId_;
    bool closed_ = false;
};

}  // namespace klavora::mcp
