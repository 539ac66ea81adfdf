#pragma once
// The blocking HTTP client of the manifest and the downloads (libcurl): one per operation, with the
// user agent "Klavora-AgentRuntime/1.0", 20 s to connect and 180 s per request.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::agent_binaries {

struct HttpResponse {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    bool received_body = false;
};

struct HttpTransportError : std::runtime_error {
    bool after_body;  // the failure came while reading the body
    long status;
    HttpTransportError(const std::string& text, bool after, long code)
        : std::runtime_error(text), after_body(after), status(code) {}
};

class HttpClient {
public:
    // Throws AppError "http client: {}".
    explicit HttpClient(std::optional<std::filesystem::path> ca_file = std::nullopt);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends a GET; each piece of the body goes to `on_body` with the response's status and headers
    // (returning false aborts the transfer). Throws HttpTransportError when the request fails.
    using BodySink = std::function<bool(const HttpResponse& response, const char* data, std::size_t size)>;
    HttpResponse get(const std::string& url, const std::optional<std::uint64_t>& range_from, const BodySink& on_body);

private:
    void* handle_;
    std::optional<std::filesystem::path> ca_file_;
};



// "404 Not Found": the status with its standard reason phrase.
std::string status_text(long status);

}  // namespace klavora::agent_binaries
