#pragma once
// Records shared by the Model Context Protocol layer: the HTTP request a transport handles, the
// five kinds of answer it gives, tool descriptions and results.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::mcp {

using Json = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Protocol versions this layer speaks, newest first; an initialize asking for any of them gets
// it back, anything else gets the newest.
inline const std::vector<std::string>& supportedProtocolVersions() {
    static const std::vector<std::string> versions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
    return versions;
}
std::string negotiateProtocolVersion(const Json& requested);
bool isSupportedProtocolVersion(std::string_view version);

struct HttpRequest {
    std::string method;
    std::map<std::string, std::string> headers;  // names as sent
    std::optional<std::string> body;
    std::string path;

    std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct TransportAnswer {
    enum class Kind { accepted, ok, data, stream, error };
    Kind kind = Kind::ok;
    Headers headers;
    std::string body;                 // data and error
    std::vector<std::string> chunks;  // stream: server-sent event bytes, in order
    int errorStatus = 0;              // error

    int status() const;
    std::optional<std::string> header(std::string_view name) const;  // case-insensitive

    static TransportAnswer accepted(Headers headers = {});
    static TransportAnswer data(std::string body, Headers headers);
    static TransportAnswer stream(std::vector<std::string> chunks, Headers headers);
    // A JSON-RPC error body with the given code and message, id null.
    static TransportAnswer error(int status, int code, std::string message, Headers headers = {});
};

struct ToolDefinition {
    std::string name;
    std::string description;
    Json inputSchema = Json{{"type", "object"}};
    std::optional<Json> outputSchema = std::nullopt;  // listed when present
    std::optional<Json> annotations = std::nullopt;   // listed when present
};

struct ToolResult {
    Json content = Json::array();  // content blocks
    bool isError = false;
    std::optional<Json> structuredContent = std::nullopt;  // answered when present

    static ToolResult text(std::string text, bool isError = false);
    Json toJson() const;
};

// JSON-RPC 2.0 error codes.
namespace rpc {
inline constexpr int parseError = -32700;
inline constexpr int invalidRequest = -32600;
inline constexpr int methodNotFound = -32601;
inline constexpr int invalidParams = -32602;
inline constexpr int internalError = -32603;
inline constexpr int serverError = -32000;
Json errorMessage(const Json& id, int code, std::string_view message);
}  // namespace rpc

}  // namespace klavora::mcp
