#pragma once
// Reads JSON text from outside (package members, journals, tool input) within a size and depth
// limit. Tolerates a leading UTF-8 byte order mark and surrounding white space; anything else that
// is not one JSON value is refused with a clear message.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace klavora::editor {

class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JsonReader {
public:
    static constexpr std::size_t kDefaultMaxBytes = 268'435'456;
    static constexpr std::size_t kDefaultMaxDepth = 512;

    static nlohmann::json read(std::string_view text, std::size_t maxBytes = kDefaultMaxBytes,
                               std::size_t maxDepth = kDefaultMaxDepth);
    // Same, but answers nullopt-like `discarded` instead of throwing.
    static bool tryRead(std::string_view text, nlohmann::json& out, std::size_t maxBytes = kDefaultMaxBytes,
                        std::size_t maxDepth = kDefaultMaxDepth);
};

}  // namespace klavora::editor
