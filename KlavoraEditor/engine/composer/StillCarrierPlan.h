#pragma once
// The still-video movie that stands in for an image on a composition track.

#include "platform/media/geometry.h"

#include <cstdint>
#include <string>

namespace klavora::editor {

struct StillCarrierPlan {
    platform::media::Size pixels;  // even sides, at least 2, the longer at most 4096
    bool keepsAlpha = false;
    std::int64_t seconds = 1800;
    std::string destination;  // path of the movie inside the derived-file folder

    // The carrier pixels of a source size: scaled to fit 4096, floored, made even, at least 2.
    static platform::media::Size carrierPixels(double width, double height);
};

}  // namespace klavora::editor
