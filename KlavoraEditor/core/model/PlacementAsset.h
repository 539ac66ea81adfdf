#pragma once
// What placing library media on the timeline needs to know of a library item.

#include "KlavoraEditor/core/model/MediaKind.h"

#include <cstdint>
#include <map>
#include <string>

namespace klavora::editor {

struct PlacementAsset {
    std::string id;
    MediaKind type = MediaKind::video;
    double duration = 0;  // seconds
    bool hasAudio = false;
};

// Part of an item to place, in seconds of its source.
struct SourceRange {
    double start = 0;
    double end = 0;
};

using SourceRanges = std::map<std::string, SourceRange>;

// Whole frames for a duration: rounded within 0.05 of a whole frame, else truncated; NaN gives 0;
// values beyond the 64-bit range clamp to it.
int64_t framesForSeconds(double fps, double seconds);

} // namespace klavora::editor
