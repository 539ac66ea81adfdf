#pragma once
// Media scrubbing and text limits for sub-agent transcript texts that reach the user interface:
// data URLs become "[image]", long runs of encoded bytes "[binary omitted]", image objects "[image]".

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::subagent_transcript {

using Json = nlohmann::ordered_json;

inline constexpr std::size_t kBinaryRunMin = 4096;
inline constexpr std::size_t kMetaClipBytes = 256;
inline constexpr std::size_t kJsonPrefixLimit = 262143;

bool is_codex_injected_context(std::string_view text);

// End of a data URL starting at byte `p`, or nothing.
std::optional<std::size_t> data_url_end(std::string_view text, std::size_t p);
std::string scrub_data_urls(std::string_view text);
Json scrub_media_value(const Json& value);
std::string scrub_codex_media_text(const Json* value);

// Size of the text's JSON string form without the quotes.
std::size_t escaped_size(std::string_view text);
// Longest prefix (on a character boundary) whose escaped size is at most `max`.
std::size_t escaped_prefix_len(std::string_view text, std::size_t max);

struct ClipResult {
    std::string text;
    bool cut = false;
    std::uint32_t count = 0;  // characters of the full text
};
ClipResult clip(std::string_view text, std::size_t max_chars);
std::optional<std::string> clip_meta(const std::optional<std::string>& text);
std::optional<std::string> clip_meta_string(const std::optional<std::string>& text, std::size_t max_chars);
std::size_t json_prefix_len(std::string_view text);

// Compact JSON text: no white space, keys in order, control characters escaped.
std::string compact(const Json& value);

}  // namespace klavora::subagent_transcript
