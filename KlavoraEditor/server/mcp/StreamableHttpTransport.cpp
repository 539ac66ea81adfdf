#include "KlavoraEditor/server/mcp/StreamableHttpTransport.h"

#include <cstdio>
#include <random>

namespace klavora::mcp {
namespace {

std::string randomUuid() {
    std::random_device device;
    unsigned char bytes[16];
    for (auto& byte : bytes) byte = static_cast<unsigned char>(device() & 0xFF);
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isInitialize(const Json& message) {
    return message.is_object() && message.contains("method") && message["method"] == "initialize";
}

}  // namespace

StreamableHttpTransport::StreamableHttpTransport(Options options) : options_(std::move(options)) {
    if (!options_.sessionIdGenerator) options_.sessionIdGenerator = randomUuid;
}

void StreamableHttpTransport::connect(std::shared_ptr<const McpServer> server) {
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
}

void StreamableHttpTransport::disconnect() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::optional<std::string> StreamableHttpTransport::sessionId() const {
    std::lock_guard lock(mutex_);
    return sessionId_;
}

bool StreamableHttpTransport::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

bool StreamableHttpTransport::hostAndOriginAllowed(const HttpRequest& request, std::uint16_t port) {
    auto suffix = ":" + std::to_string(port);
    auto host = request.header("host");
    if (!host) return false;
    auto hostText = lower(*host);
    bool hostOk = hostText == "127.0.0.1" + suffix || hostText == "localhost" + suffix || hostText == "[::1]" + suffix;
    if (!hostOk) return false;
    auto origin = request.header("origin");
    if (!origin) return true;  // non-browser clients send none
    auto originText = lower(*origin);
    return originText == "http://127.0.0.1" + suffix || originText == "http://localhost" + suffix ||
           originText == "http://[::1]" + suffix;
}

std::optional<TransportAnswer> StreamableHttpTransport::checkSession(const HttpRequest& request, bool initializing) {
    if (!options_.stateful) return std::nullopt;
    if (initializing) {
        if (sessionId_) return TransportAnswer::error(400, rpc::invalidRequest, "Invalid Request: Server already initialized");
        return std::nullopt;
    }
    if (!sessionId_) return TransportAnswer::error(400, rpc::serverError, "Bad Request: Server not initialized");
    auto sent = request.header("mcp-session-id");
    if (!sent) return TransportAnswer::error(400, rpc::serverError, "Bad Request: Mcp-Session-Id header is required");
    if (*sent != *sessionId_) return TransportAnswer::error(404, -32001, "Session not found");
    return std::nullopt;
}

TransportAnswer StreamableHttpTransport::handle(const HttpRequest& request) {
    std::unique_lock lock(mutex_);
    if (closed_) return TransportAnswer::error(404, -32001, "Session not found");
    if (!hostAndOriginAllowed(request, options_.port))
        return TransportAnswer::error(403, rpc::serverError, "Forbidden: Host or Origin is not this loopback server");
    auto method = lower(request.method);
    if (method == "post") return handlePost(request, lock);
    if (method == "delete" && options_.stateful) {
        if (auto refusal = checkSession(request, false)) return *refusal;
        closed_ = true;
        return TransportAnswer{};  // ok
    }
    return TransportAnswer::error(405, rpc::serverError, "Method not allowed.",
                                  {{"Allow", options_.stateful ? "POST, DELETE" : "POST"}});
}

TransportAnswer StreamableHttpTransport::handlePost(const HttpRequest& request, std::unique_lock<std::mutex>& lock) {
    auto contentType = lower(request.header("content-type").value_or(""));
    if (!contains(contentType, "application/json"))
        return TransportAnswer::error(415, rpc::serverError, "Unsupported Media Type: Content-Type must be application/json");
    auto accept = lower(request.header("accept").value_or(""));
    bool acceptsJson = contains(accept, "application/json") || contains(accept, "*/*");
    bool acceptsStream = contains(accept, "text/event-stream");
    if (!acceptsJson && !acceptsStream)
        return TransportAnswer::error(406, rpc::serverError,
                                      "Not Acceptable: Client must accept application/json or text/event-stream");

    Json parsed = Json::parse(request.body.value_or(""), nullptr, false);
    if (parsed.is_discarded()) return TransportAnswer::error(400, rpc::parseError, "Parse error: the body is not JSON");
    bool batch = parsed.is_array();
    Json messages = batch ? parsed : Json::array({parsed});
    if (messages.empty()) return TransportAnswer::error(400, rpc::invalidRequest, "Invalid Request: empty batch");
    bool initializing = false;
    for (const auto& message : messages)
        if (isInitialize(message)) initializing = true;
    if (initializing && messages.size() > 1)
        return TransportAnswer::error(400, rpc::invalidRequest, "Invalid Request: initialize must be sent alone");

    if (!initializing) {
        auto version = request.header("mcp-protocol-version");
        if (version && !isSupportedProtocolVersion(*version))
            return TransportAnswer::error(400, rpc::serverError, "Bad Request: Unsupported protocol version " + *version);
    }
    if (auto refusal = checkSession(request, initializing)) return *refusal;
    if (!server_) return TransportAnswer::error(500, rpc::internalError, "No protocol server is connected.");

    Headers headers;
    if (initializing && options_.stateful) sessionId_ = options_.sessionIdGenerator();
    if (sessionId_) headers.emplace_back("Mcp-Session-Id", *sessionId_);

    // Requests of one session may run side by side: a slow tool call holds no lock.
    auto server = server_;
    lock.unlock();
    Json replies = Json::array();
    for (const auto& message : messages)
        if (auto reply = server->handleMessage(message)) replies.push_back(std::move(*reply));
    if (replies.empty()) return TransportAnswer::accepted(std::move(headers));

    if (!acceptsJson) {
        std::vector<std::string> chunks;
        for (const auto& reply : replies) chunks.push_back("event: message\ndata: " + reply.dump() + "\n\n");
        headers.emplace_back("Content-Type", "text/event-stream");
        headers.emplace_back("Cache-Control", "no-cache");
        return TransportAnswer::stream(std::move(chunks), std::move(headers));
    }
    headers.emplace_back("Content-Type", "application/json");
    return TransportAnswer::data(batch ? replies.dump() : replies.front().dump(), std::move(headers));
}

}  // namespace klavora::mcp
