#pragma once
// Independent audio crossfades: a clip's `audioCrossfadeFrames` lets the audio of the clip that ends
// at its start (the outgoing clip) play on under it, fading out, from the part of its source the
// outgoing clip does not use (its source tail). The clips stay butt-joined; the extra audio is a
// handle clip that playback and export build from the outgoing clip. Here: how long a crossfade a
// cut allows, the handle, a track's plan, setting crossfades on a selection (all or nothing) and
// what a crossfade control may do with a selection; reconciling after edits is AudioCrossfadeMutation.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/audio/LinkedAudioCrossfade.h"

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

struct AudioCrossfadeSelectionState {
    std::vector<Clip> targetClips;
    std::int64_t maximumFrames = 0;
    bool isBetweenPair = false;
    std::string caption;
    bool isEditable = false;
};

struct AudioCrossfade {
    class Failure : public std::runtime_error {
    public:
        explicit Failure(const std::string& message) : std::runtime_error(message) {}
        std::string message() const { return what(); }
    };

    // Source frames after what the clip plays (0 or more).
    static std::int64_t sourceTailFrames(const Clip& clip);
    // The longest crossfade the cut between two touching audio clips allows.
    static std::int64_t availableFrames(const Clip& outgoing, const Clip& incoming);
    // The clip that plays the outgoing audio under the incoming clip; none without a crossfade.
    static std::optional<Clip> independentHandle(const Clip& outgoing, const Clip& incoming);
    // One entry per neighbouring pair (in start order) whose later clip gets a handle.
    static std::vector<LinkedAudioCrossfade> plan(const std::vector<Clip>& clips, std::int64_t trackIndex);
    static std::vector<LinkedAudioCrossfade> plan(std::vector<const Clip*> clips, std::int64_t trackIndex);

    // The timeline with the crossfade of every clip of `clipIds` set to `frames`; throws Failure.
    static Timeline setDuration(std::int64_t frames, const std::set<std::string>& clipIds, const Timeline& timeline);
    static AudioCrossfadeSelectionState selectionState(const std::set<std::string>& clipIds, const Timeline& timeline);
    static std::set<std::string> clipIDs(const std::vector<Clip>& clips);
    static std::int64_t longestDuration(const std::vector<Clip>& clips);
};

// After an edit, crossfades that no longer fit their cut shrink to what it allows (down to 0); a
// crossfade whose cut did not change is left alone.
struct AudioCrossfadeMutation {
    struct Edge {
        std::string trackID;
        std::int64_t incomingStart = 0;
        std::int64_t incomingDuration = 0;
        std::optional<std::string> outgoingID;
        std::int64_t availableFrames = 0;
        bool operator==(const Edge&) const = default;
    };

    static bool hasCrossfades(const Timeline& timeline);
    static std::map<std::string, Edge> edges(const Timeline& timeline);
    // The corrected after-timeline, or none when nothing needs to change.
    static std::optional<Timeline> reconcile(const Timeline& before, const Timeline& after);
};

}  // namespace klavora::editor
