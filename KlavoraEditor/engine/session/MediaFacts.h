#pragma once
// What a library item's file tells about itself: length, picture size and rate, sound. Read off
// the main thread; the session applies the result to the asset.

#include "KlavoraEditor/core/model/MediaKind.h"
#include "platform/media/asset.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace klavora::editor {

struct MediaFacts {
    double durationSeconds = 0;
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<double> fps;
    bool hasAudio = false;
    bool operator==(const MediaFacts&) const = default;
};

// The facts of a file read as media of that kind; none when it cannot be read as such. Images
// count 4 seconds and must be 1 to 16,384 pixels on each side; videos need a picture, audio a
// sound; text and nested timelines need no file; a retired animation never reads.
using MediaFactsProbe = std::function<std::optional<MediaFacts>(const std::filesystem::path& file, MediaKind kind)>;

// The facts as `loader` reads the file.
std::optional<MediaFacts> probeMediaFacts(platform::media::AssetLoader& loader, const std::filesystem::path& file,
                                          MediaKind kind);

inline constexpr double kStillImageSeconds = 4;
inline constexpr int64_t kLargestImageSide = 16'384;

} // namespace klavora::editor
