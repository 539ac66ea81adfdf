#pragma once
// One lane of a composed timeline: a composition track and what the builder knows about it.

#include "KlavoraEditor/engine/composer/AudioPanSource.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "platform/media/audio_mix.h"
#include "platform/media/composition.h"
#include "platform/media/geometry.h"
#include "platform/media/media_time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace klavora::editor {

struct LaneMapping {
    // A lane of the top-level track at `trackIndex`; `clipIds` are the clips inserted on it (a reader
    // that meets none takes the track's clips).
    struct TimelineLane {
        std::int64_t trackIndex;
        std::optional<std::unordered_set<std::string>> clipIds;
    };
    // A lane of a nested timeline: its inserted clips, the sequence clip carrying it and that clip's track.
    struct NestedLane {
        std::vector<Clip> clips;
        Clip carrier;
        std::int64_t parentTrackIndex;
    };
    // The audio handle of an outgoing clip under a linked crossfade into `incomingClipId`.
    struct AudioTransitionLane {
        Clip outgoingHandle;
        std::string incomingClipId;
        std::int64_t parentTrackIndex;
        std::int64_t fadeInFrames;
    };
    struct BlackBackgroundLane {
        platform::media::MediaTimeRange range;
    };
    // Kinds carry no member initializers: a nested type's initializers are not usable before the
    // enclosing type is complete, which would make the variant impossible to default-construct.
    using Kind = std::variant<TimelineLane, NestedLane, AudioTransitionLane, BlackBackgroundLane>;

    std::shared_ptr<platform::media::CompositionTrack> compositionTrack;
    Kind kind;
    platform::media::Size naturalSize;
    platform::media::MediaTime endTime = platform::media::MediaTime::zero();
    bool isVideo = false;
    platform::media::PitchAlgorithm pitchAlgorithm = platform::media::PitchAlgorithm::spectral;
    std::vector<std::shared_ptr<const AudioPanSource>> audioPanSources;
    std::optional<Clip> audioCarrier;
    bool usesPreciseAudioEnvelope = false;
};

}  // namespace klavora::editor
