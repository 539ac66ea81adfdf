#pragma once
// The values that carry ripple edits between the workflows that compute them, the views that draw
// them and the tools that report them. None is stored; each lives for one edit or one drag.

#include "KlavoraEditor/core/model/SpeedCurve.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

struct RippleShift {
    std::string clipId;
    int64_t newStartFrame = 0;
    bool operator==(const RippleShift&) const = default;
};

// Where dropped material lands: an existing track, or a track that would be created at an index.
struct LaneDropTarget {
    enum class Kind { existingTrack, newTrackAt };
    Kind kind = Kind::existingTrack;
    int64_t index = 0;
    static LaneDropTarget existingTrack(int64_t lane) { return {Kind::existingTrack, lane}; }
    static LaneDropTarget newTrackAt(int64_t insertIndex) { return {Kind::newTrackAt, insertIndex}; }
    bool isNewTrack() const { return kind == Kind::newTrackAt; }
    auto operator<=>(const LaneDropTarget&) const = default;
};

struct EdgeRipplePlan {
    struct Resize {
        std::string clipId;
        int64_t trimStart = 0;
        int64_t trimEnd = 0;
        int64_t duration = 1;
        std::optional<double> speed;            // only for clips with a speed curve
        std::optional<SpeedCurve> speedCurve;   // the curve refitted to the new trims
    };
    int64_t durationDelta = 0;
    std::vector<Resize> resizes;
    std::vector<RippleShift> shifts;
    std::optional<int64_t> blockedAtFrame;  // where a shortening stopped for lack of room

    static std::set<std::string> resizedClipIds(const std::vector<Resize>& resizes);
};

struct InsertRipplePreview {
    std::map<int64_t, FrameRange> gapRangesByTrackIndex;
    std::map<LaneDropTarget, FrameRange> newTrackGapRangesByTarget;
    std::map<std::string, int64_t> shiftDeltasByClipId;
    bool operator==(const InsertRipplePreview&) const = default;
};

struct RipplePlacement {
    std::shared_ptr<LibraryAsset> asset;
    int64_t durationFrames = 0;
    std::optional<int64_t> trimStartFrame;
    std::optional<int64_t> trimEndFrame;
};

struct RangeRemovalReport {
    struct Fragment {
        std::string clipId;
        int64_t startFrame = 0;
        int64_t durationFrames = 0;
    };
    int64_t removedFrames = 0;
    int64_t clearedTracks = 0;
    int64_t shiftedClips = 0;
    int64_t anchorTrackIndex = 0;
    std::vector<Fragment> resultingFragments;
    std::vector<std::string> droppedClipIds;
};

// Exactly one of a report or a refusal message; a refused delete changed nothing.
struct RippleRangeResult {
    std::variant<RangeRemovalReport, std::string> outcome;
    bool ok() const { return std::holds_alternative<RangeRemovalReport>(outcome); }
};

} // namespace klavora::editor

template <>
struct std::hash<klavora::editor::LaneDropTarget> {
    std::size_t operator()(const klavora::editor::LaneDropTarget& t) const noexcept {
        return (std::hash<int64_t>{}(t.index) * 31) ^ (t.isNewTrack() ? 1u : 0u);
    }
};
