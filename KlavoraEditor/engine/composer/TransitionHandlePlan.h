#pragma once
// Handles: the part of an outgoing clip that plays on under the incoming clip's transition.

#include "KlavoraEditor/engine/audio/LinkedAudioCrossfade.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace klavora::editor {

// The outgoing clip continued `frames` past its end from `startFrame` on, with its source trims moved
// on; an image or solid colour is never short of source. None when no frame of source is left.
std::optional<Clip> clipContinuation(const Clip& outgoing, std::int64_t startFrame, std::int64_t frames,
                                     const char* idSuffix);

// The video handle under `incoming`'s transition: none without a transition of at least one frame that
// the incoming clip can hold, when the clips do not touch, or for an audio, title or nested neighbour.
std::optional<Clip> transitionHandlePlan(const Clip& outgoing, const Clip& incoming);

// The linked audio crossfades a timeline's transitions call for: an audio clip linked to a video clip
// that enters with a transition fades in over its predecessor's audio handle on the same audio track.
std::vector<LinkedAudioCrossfade> transitionAudioHandlePlan(const Timeline& timeline);

}  // namespace klavora::editor
