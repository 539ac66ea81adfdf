#pragma once
// A small blocking HTTP/1.1 client for 127.0.0.1 only: the editor's command line, tests and
// benchmarks talk to the control server with it. Every call has a time limit.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-cased names
    std::string body;

    std::optional<std::string> header(const std::string& lowerName) const;
};

struct HttpClientError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One kept-open connection; requests on it are sequential.
class LoopbackConnection {
public:
    LoopbackConnection(std::uint16_t port, std::chrono::milliseconds timeout);
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    void sendRaw(const std::string& bytes);
    // The next response; a body without Content-Length runs to the end of the connection.
    HttpResponse readResponse();
    // True when the server closed the connection (waits at most the timeout for it).
    bool closedByPeer();
    // Bytes until the peer closes (for refusals that end the connection).
    std::string readToEnd();
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::chrono::milliseconds timeout_;
};

namespace LoopbackHttp {
using Headers = std::vector<std::pair<std::string, std::string>>;
std::string requestBytes(const std::string& method, const std::string& path, std::uint16_t port, const Headers& headers,
                         const std::optional<std::string>& body);
// Throws HttpClientError on a transport failure or time-out.
HttpResponse request(std::uint16_t port, const std::string& method, const std::string& path, const Headers& headers,
                     const std::optional<std::string>& body, std::chrono::milliseconds timeout);
}  // namespace LoopbackHttp

}  // namespace klavora::editor
