#include "KlavoraEditor/server/mcp/McpTypes.h"

#include <algorithm>

namespace klavora::mcp {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::optional<std::string> findHeader(const auto& headers, std::string_view name) {
    auto wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted) return value;
    return std::nullopt;
}

}  // namespace

bool isSupportedProtocolVersion(std::string_view version) {
    const auto& versions = supportedProtocolVersions();
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

std::string negotiateProtocolVersion(const Json& requested) {
    if (requested.is_string() && isSupportedProtocolVersion(requested.get<std::string>()))
        return requested.get<std::string>();
    return supportedProtocolVersions().front();
}

std::optional<std::string> HttpRequest::header(std::string_view name) const { return findHeader(headers, name); }

int TransportAnswer::status() const {
    switch (kind) {
    case Kind::accepted: return 202;
    case Kind::error: return errorStatus;
    default: return 200;
    }
}

std::optional<std::string> TransportAnswer::header(std::string_view name) const { return findHeader(headers, name); }

TransportAnswer TransportAnswer::accepted(Headers headers) {
    TransportAnswer answer;
    answer.kind = Kind::accepted;
    answer.headers = std::move(headers);
    return answer;
}

TransportAnswer TransportAnswer::data(std::string body, Headers headers) {
    TransportAnswer answer;
    answer.kind = Kind::data;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

TransportAnswer TransportAnswer::stream(std::vector<std::string> chunks, Headers headers) {
    TransportAnswer answer;
    answer.kind = Kind::stream;
    answer.chunks = std::move(chunks);
    answer.headers = std::move(headers);
    return answer;
}

TransportAnswer TransportAnswer::error(int status, int code, std::string message, Headers headers) {
    TransportAnswer answer;
    answer.kind = Kind::error;
    answer.errorStatus = status;
    answer.body = rpc::errorMessage(nullptr, code, message).dump();
    headers.emplace_back("Content-Type", "application/json");
    answer.headers = std::move(headers);
    return answer;
}

ToolResult ToolResult::text(std::string text, bool isError) {
    ToolResult result;
    result.content.push_back(Json{{"type", "text"}, {"text", std::move(text)}});
    result.isError = isError;
    return result;
}

Json ToolResult::toJson() const {
    Json out{{"content", content}};
    if (structuredContent) out["structuredContent"] = *structuredContent;
    if (isError) out["isError"] = true;
    return out;
}

Json rpc::errorMessage(const Json& id, int code, std::string_view message) {
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::string(message)}}}};
}

}  // namespace klavora::mcp
