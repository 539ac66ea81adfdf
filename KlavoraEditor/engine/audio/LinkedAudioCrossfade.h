#pragma once
// One planned audio crossfade: the outgoing clip's audio handle plays on under the incoming clip.

#include "KlavoraEditor/core/model/Clip.h"

#include <cstdint>
#include <string>

namespace klavora::editor {

struct LinkedAudioCrossfade {
    std::string incomingClipId;
    std::int64_t outgoingTrackIndex = 0;
    Clip outgoingHandle;
    std::int64_t durationFrames = 0;
};

}  // namespace klavora::editor
