#pragma once
// What a timeline's tracks hold, as the nesting of one timeline into another asks it.

#include "KlavoraEditor/core/model/Track.h"

#include <algorithm>
#include <vector>

namespace klavora::editor {

// True when a track of the audio type holds a clip; the kinds of the clips do not matter.
inline bool hasAudioContent(const std::vector<Track>& tracks) {
    return std::any_of(tracks.begin(), tracks.end(),
                       [](const Track& track) { return track.type == MediaKind::audio && !track.clips.empty(); });
}

}  // namespace klavora::editor
