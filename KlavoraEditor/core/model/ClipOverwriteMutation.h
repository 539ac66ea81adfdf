#pragma once
// Overwrite edits: empty a frame range on a track by removing, trimming or splitting the clips in
// it; the linked form also clears the range on tracks holding clips linked to the cleared ones.

#include "KlavoraEditor/core/model/EditingSession.h"
#include "KlavoraEditor/core/model/OverwritePlan.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct LinkedOverwriteScope {
    struct PartnerTarget {
        std::string trackId;
        std::set<std::string> excludedClipIds;  // clips of the track not linked to a cleared clip
        bool operator==(const PartnerTarget&) const = default;
    };

    std::string primaryTrackId;
    std::vector<PartnerTarget> partners;  // in track order

    // None when the index is outside the timeline's tracks.
    static std::optional<LinkedOverwriteScope> resolve(const Timeline& timeline, std::size_t trackIndex,
                                                       int64_t start, int64_t end);
};

// True when any clip of the timeline has an audio crossfade.
bool timelineHasAudioCrossfades(const Timeline& timeline);

namespace ClipOverwrite {

inline constexpr const char* kActionName = "Overwrite Clips";

void applyLinked(EditingSession& session, std::size_t trackIndex, int64_t start, int64_t end, bool pruneEmpty);
void apply(EditingSession& session, std::size_t trackIndex, int64_t start, int64_t end, bool pruneEmpty,
           const std::set<std::string>& excludedClipIds = {});
void applyAction(EditingSession& session, const OverwritePlan::Action& action, int64_t start, int64_t end,
                 bool pruneEmpty);

void trimEnd(EditingSession& session, const std::string& clipId, int64_t newDuration);
void trimStart(EditingSession& session, const std::string& clipId, int64_t newStartFrame, int64_t newTrimStart,
               int64_t newDuration);
void cutOut(EditingSession& session, const std::string& clipId, int64_t start, int64_t end, bool pruneEmpty);
// The clip edit of trimStart: new start and trim, keyframes and words re-based, fades clamped.
void trimStartEdit(Clip& clip, int64_t newStartFrame, int64_t newTrimStart, int64_t newDuration,
                   const std::optional<Clip::RetimedTrim>& retimed);

} // namespace ClipOverwrite
} // namespace klavora::editor
