#pragma once
// The key of a build's source-load cache: one open per media, media type and carrier length.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace klavora::editor {

struct SourceLoadKey {
    std::string mediaRef;
    std::string mediaType;          // "video" or "audio"
    std::int64_t carrierSeconds = 0;  // still images: the carrier length; 0 for other media

    bool operator==(const SourceLoadKey&) const = default;
};

}  // namespace klavora::editor

template <>
struct std::hash<klavora::editor::SourceLoadKey> {
    std::size_t operator()(const klavora::editor::SourceLoadKey& key) const {
        std::size_t h = std::hash<std::string>{}(key.mediaRef);
        h = h * 31 + std::hash<std::string>{}(key.mediaType);
        return h * 31 + std::hash<std::int64_t>{}(key.carrierSeconds);
    }
};
