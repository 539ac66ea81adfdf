#pragma once
// Placing library media as new clips and moving clips between frames and tracks, each as one undo
// step, within the supported timeline length. Both clear their target range first.

#include "KlavoraEditor/core/model/EditingSession.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

inline constexpr int64_t kSupportedTimelineFrames = 100'000'000;

struct ClipMoveRequest {
    std::string clipId;
    int64_t trackIndex = 0;
    int64_t frame = 0;
    bool operator==(const ClipMoveRequest&) const = default;
};

struct ClipMovePlan {
    struct Landing {
        Clip clip;  // as it was before the move
        int64_t sourceTrackIndex = 0;
        int64_t destinationTrackIndex = 0;
        std::string destinationTrackId;
        int64_t frame = 0;  // never below 0
    };

    std::vector<Landing> landings;   // in request order
    int64_t requestedMoveCount = 0;  // requests asked for, not landings

    // None when no request can be carried out.
    static std::optional<ClipMovePlan> make(const std::vector<ClipMoveRequest>& requests, const Timeline& timeline);
    // Lift every clip, clear every range, then drop every clip.
    void apply(EditingSession& session) const;
};

struct ClipPlacementRecord {
    std::string destinationTrackId;
    std::optional<std::string> linkedAudioTrackId;
    int64_t startFrame = 0;
    int64_t totalFrames = 0;
};

namespace ClipPlacement {

inline constexpr const char* kNoRoomMessage = "Not enough room left on the timeline to add that here.";
inline constexpr const char* kPastEndMessage = "Moving there would run past the end of the supported timeline.";

void placeClips(EditingSession& session, const std::vector<PlacementAsset>& assets, int64_t trackIndex,
                int64_t startFrame, std::optional<int64_t> linkedAudioTrackIndex, const SourceRanges& sourceRanges);
void applyPlacement(EditingSession& session, const std::vector<PlacementAsset>& assets,
                    const ClipPlacementRecord& placement, const SourceRanges& sourceRanges);
std::optional<std::string> trackIdAtIndex(const EditingSession& session, int64_t index);
std::optional<std::size_t> trackIndexForId(const EditingSession& session, const std::string& trackId);

void moveClips(EditingSession& session, const std::vector<ClipMoveRequest>& requests);
// Requests that move the clips by `offset` on their own tracks, never before frame 0.
std::vector<ClipMoveRequest> nudgeRequests(const Timeline& timeline, const std::set<std::string>& clipIds,
                                           int64_t offset);

} // namespace ClipPlacement
} // namespace klavora::editor
