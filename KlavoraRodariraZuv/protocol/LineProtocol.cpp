#include "KlavoraRodariraZuv/protocol/LineProtocol.h"

namespace rodarira::protocol {
namespace {

// Deepest bracket nesting outside strings, stopping early past the limit, so that a hostile line
// never reaches the parser (or a recursive destructor) with thousands of levels.
bool nestingWithinLimit(std::string_view bytes) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : bytes) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxNestingDepth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<Request> parseRequestLine(std::string_view bytes) {
    if (bytes.size() > kMaxLineBytes) return std::nullopt;
    if (!nestingWithinLimit(bytes)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto id = value.find("id");
    auto op = value.find("op");
    if (id == value.end() || !id->is_string()) return std::nullopt;
    if (op == value.end() || !op->is_string()) return std::nullopt;
    Request request;
    request.id = id->get<std::string>();
    request.op = op->get<std::string>();
    if (request.op != "presentation" && bytes.size() > kMaxOrdinaryLineBytes) return std::nullopt;
    auto args = value.find("args");
    request.args = (args != value.end() && args->is_object()) ? *args : nlohmann::json::object();
    request.line = std::move(value);
    return request;
}

std::optional<std::string> writeCompact(const nlohmann::json& value) {
    std::string text;
    try {
        text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    // In compact JSON a "/" can only stand inside a string, so every one is escaped.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::string> replyLine(const std::string& id, const nlohmann::json* result, const std::string* error) {
    nlohmann::json reply = nlohmann::json::object();
    reply["id"] = id;
    reply["ok"] = error == nullptr;
    if (result) reply["result"] = *result;
    if (error) reply["error"] = *error;
    return writeCompact(reply);
}

std::optional<std::string> eventLine(const nlohmann::json& event) { return writeCompact(event); }

}  // namespace rodarira::protocol
