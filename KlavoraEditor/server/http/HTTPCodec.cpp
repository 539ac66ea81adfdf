#include "KlavoraEditor/server/http/HTTPCodec.h"

#include "KlavoraEditor/core/foundation/SignedDecimal.h"

#include <array>

namespace klavora::editor {
namespace {

constexpr std::array<std::string_view, 7> kSingletonHeaderNames = {
    "authorization", "host", "origin", "content-type", "mcp-session-id", "mcp-protocol-version", "x-klavora-project"};

std::string_view trimmed(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

bool isSingleton(const std::string& lowerName) {
    for (auto name : kSingletonHeaderNames)
        if (name == lowerName) return true;
    return false;
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with padding (RFC 4648 section 4); none for anything else.
std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after padding
            v[k] = base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        std::uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<char>((triple >> 16) & 0xFF));
        if (padding < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(triple & 0xFF));
    }
    return out;
}

}  // namespace

std::optional<std::string> ParsedRequest::header(std::string_view name) const {
    auto wanted = HTTPCodec::lowercased(name);
    for (const auto& [key, value] : headers)
        if (HTTPCodec::lowercased(key) == wanted) return value;
    return std::nullopt;
}

namespace HTTPCodec {

std::string lowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    while (i < text.size()) {
        unsigned char c = bytes[i];
        std::size_t extra;
        std::uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char n = bytes[i + k];
            if ((n & 0xC0) != 0x80) return false;
            code = (code << 6) | (n & 0x3F);
        }
        if ((extra == 1 && code < 0x80) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) ||
            code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::optional<HeaderList> headerLines(std::string_view head) {
    auto lines = split(head, "\r\n");
    HeaderList pairs;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto line = lines[i];
        std::size_t start = 0;
        while (start < line.size() && line[start] == ':') ++start;
        auto colon = line.find(':', start);
        if (colon == std::string_view::npos || colon + 1 >= line.size()) return std::nullopt;
        pairs.emplace_back(lowercased(trimmed(line.substr(start, colon - start))),
                           std::string(trimmed(line.substr(colon + 1))));
    }
    return pairs;
}

FrameVerdict frameRequest(std::string_view buffer) {
    if (buffer.size() > kMaxRequestBytes) return FrameVerdict::malformed;
    auto terminator = buffer.find(kHeadTerminator);
    if (terminator == std::string_view::npos || !isValidUtf8(buffer.substr(0, terminator)))
        return buffer.size() <= kMaxHeadBytes ? FrameVerdict::needMore : FrameVerdict::malformed;
    auto pairs = headerLines(buffer.substr(0, terminator));
    if (!pairs) return FrameVerdict::malformed;
    std::vector<std::string> lengths;
    std::vector<std::string> seen;
    for (const auto& [name, value] : *pairs) {
        if (name == "transfer-encoding") return FrameVerdict::malformed;
        if (name == "content-length") lengths.push_back(value);
        if (isSingleton(name)) {
            for (const auto& earlier : seen)
                if (earlier == name) return FrameVerdict::malformed;
            seen.push_back(name);
        }
    }
    long long declared = 0;
    if (lengths.size() > 1) return FrameVerdict::malformed;
    if (lengths.size() == 1) {
        auto parsed = parseSignedDecimal(lengths.front());
        if (!parsed || *parsed < 0) return FrameVerdict::malformed;
        declared = *parsed;
    }
    std::size_t headLength = terminator + kHeadTerminator.size();
    if (static_cast<unsigned long long>(declared) > kMaxRequestBytes - headLength) return FrameVerdict::malformed;
    std::size_t available = buffer.size() - headLength;
    if (static_cast<std::size_t>(declared) < available) return FrameVerdict::malformed;
    if (static_cast<std::size_t>(declared) == available) return FrameVerdict::complete;
    return FrameVerdict::needMore;
}

std::optional<ParsedRequest> parseRequest(std::string_view buffer) {
    if (!isValidUtf8(buffer)) return std::nullopt;
    auto terminator = buffer.find(kHeadTerminator);
    std::string_view head = buffer.substr(0, terminator);
    std::string_view bodyText =
        terminator == std::string_view::npos ? std::string_view() : buffer.substr(terminator + kHeadTerminator.size());
    auto lines = split(head, "\r\n");
    if (lines.empty()) return std::nullopt;
    std::vector<std::string_view> parts;
    for (auto part : split(lines.front(), " "))
        if (!part.empty()) parts.push_back(part);
    if (parts.size() < 2) return std::nullopt;
    ParsedRequest request;
    request.method = std::string(parts[0]);
    auto target = parts[1];
    request.path = std::string(target.substr(0, target.find('?')));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        request.headers[std::string(trimmed(lines[i].substr(0, colon)))] = std::string(trimmed(lines[i].substr(colon + 1)));
    }
    if (!bodyText.empty()) request.body = std::string(bodyText);
    return request;
}

std::string_view reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Unknown";
    }
}

std::string responseHead(int status, const HeaderList& headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

std::string jsonResponse(std::string_view body, int status, std::string_view connection) {
    auto out = responseHead(status, {{"Content-Type", "application/json"},
                                     {"Content-Length", std::to_string(body.size())},
                                     {"Connection", std::string(connection)}});
    out.append(body);
    return out;
}

std::string emptyResponse(int status) { return responseHead(status, {{"Content-Length", "0"}}); }

bool constantTimeEqual(std::string_view a, std::string_view b) {
    std::size_t longer = a.size() > b.size() ? a.size() : b.size();
    std::size_t accumulator = a.size() ^ b.size();
    for (std::size_t i = 0; i < longer; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        accumulator |= static_cast<std::size_t>(x ^ y);
    }
    return accumulator == 0;
}

std::optional<std::string> decodeProjectHeader(const std::optional<std::string>& value) {
    if (!value || value->size() > 16384) return std::nullopt;
    auto decoded = decodeBase64(*value);
    if (!decoded || decoded->size() > 8192 || decoded->empty() || !isValidUtf8(*decoded)) return std::nullopt;
    return decoded;
}

}  // namespace HTTPCodec
}  // namespace klavora::editor
