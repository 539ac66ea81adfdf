#pragma once
// A nested timeline projected into its parent through the window of the clip that nests it.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "platform/media/geometry.h"

#include <vector>

namespace klavora::editor {

struct NestPlan {
    struct Flattened {
        std::vector<std::vector<Clip>> videoTracks;
        std::vector<std::vector<Clip>> audioTracks;
        bool hasIndependentAudioCrossfades = false;
        platform::media::Size childCanvas;
    };

    // The clips of the nested timeline's used tracks that overlap the window [trimStart, trimStart +
    // duration) of `nest`, cut to it, moved into the parent's frames and given ids prefixed "<nest id>/".
    // Video side: visible video tracks; audio side: audible audio tracks plus one lane per linked
    // crossfade handle.
    static Flattened flatten(const Clip& nest, const Timeline& child, bool video);
};

}  // namespace klavora::editor
