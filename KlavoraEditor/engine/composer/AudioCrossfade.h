#pragma once
// Audio crossfades that clips ask for themselves (`audioCrossfadeFrames`).

#include "KlavoraEditor/engine/composer/LinkedAudioCrossfade.h"

#include <cstdint>
#include <vector>

namespace klavora::editor {

struct AudioCrossfade {
    // For each adjacent pair in start order whose later clip asks for a crossfade the earlier clip can
    // supply at least one frame of: one crossfade over the earlier clip's audio handle.
    static std::vector<LinkedAudioCrossfade> plan(const std::vector<Clip>& clips, std::int64_t outgoingTrackIndex);
    static std::vector<LinkedAudioCrossfade> plan(std::vector<const Clip*> clips, std::int64_t outgoingTrackIndex);
};

}  // namespace klavora::editor
