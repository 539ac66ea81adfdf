#pragma once
// The narrow HTTP/1.1 subset the control server speaks: one whole request per read cycle, a body
// only with one exact Content-Length, no transfer codings, UTF-8 text throughout. Pure functions
// over bytes; nothing here throws.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::editor {

struct ParsedRequest {
    std::string method;                         // as sent, case kept
    std::map<std::string, std::string> headers;  // names as sent; a repeated name keeps the last value
    std::optional<std::string> body;            // absent when nothing follows the head
    std::string path;                           // the target up to the first "?"

    // The value of the first header whose name equals `name` without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

enum class FrameVerdict { needMore, complete, malformed };

using HeaderList = std::vector<std::pair<std::string, std::string>>;

namespace HTTPCodec {

inline constexpr std::size_t kMaxRequestBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxHeadBytes = 65536;
inline constexpr std::string_view kHeadTerminator = "\r\n\r\n";

FrameVerdict frameRequest(std::string_view buffer);
std::optional<ParsedRequest> parseRequest(std::string_view buffer);
// (lower-cased name, trimmed value) pairs of every line after the request line; none when a line
// has no colon or nothing after it.
std::optional<HeaderList> headerLines(std::string_view head);
std::string responseHead(int status, const HeaderList& headers);
std::string_view reasonPhrase(int status);
std::string jsonResponse(std::string_view body, int status, std::string_view connection);
std::string emptyResponse(int status);  // the refusal form: only "Content-Length: 0"
bool constantTimeEqual(std::string_view a, std::string_view b);
std::optional<std::string> decodeProjectHeader(const std::optional<std::string>& value);
bool isValidUtf8(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace HTTPCodec
}  // namespace klavora::editor
