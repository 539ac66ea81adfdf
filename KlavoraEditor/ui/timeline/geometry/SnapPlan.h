#pragma once
// Snapping on the timeline: the frames positions are pulled to (clip edges, markers, the playhead)
// and the one rule that picks a target, shared by the gesture controller and the drop coordinator.
// Distances are points turned into frames through the zoom, so snapping feels alike at every zoom.
// A pick is remembered for the gesture (the hold) and kept while the pointer stays near it.

#include "KlavoraEditor/core/model/SequenceCue.h"
#include "KlavoraEditor/core/model/Track.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct SnapPlan {
    static constexpr double kPickUpPoints = 10;        // clip edges and markers
    static constexpr double kPlayheadPickUpPoints = 13;  // the playhead, and keeping a hold

    struct SnapCandidate {
        enum class Kind { playhead, clipEdge };  // markers count as clip edges
        int64_t frame = 0;
        Kind kind = Kind::clipEdge;
        bool operator==(const SnapCandidate&) const = default;
    };

    // The snap memory of one gesture.
    struct SnapHold {
        std::optional<int64_t> currentlySnappedTo;
        int64_t currentProbeOffset = 0;
        void clear() { *this = SnapHold{}; }
        bool operator==(const SnapHold&) const = default;
    };

    struct SnapResult {
        int64_t frame = 0;        // the candidate snapped to
        int64_t probeOffset = 0;  // the probe that snapped: the caller's position is frame - probeOffset
        bool isNew = false;       // newly taken (the caller gives the alignment feedback), not held
        bool operator==(const SnapResult&) const = default;
    };

    // Playhead first (when included), then each track's clips' starts and ends in order, then the
    // markers. Duplicates stay.
    static std::vector<SnapCandidate> candidates(const std::vector<Track>& tracks, int64_t playheadFrame,
                                                 const std::set<std::string>& excludedClipIds, bool includePlayhead,
                                                 const std::vector<SequenceCue>& markers);
    // The same without the candidates at one frame (a trimmed edge's own frame), order kept.
    static std::vector<SnapCandidate> withoutFrame(std::vector<SnapCandidate> candidates, int64_t frame);

    // The rule: a hold stays while its probe is within 13 points of a frame that is still a
    // candidate; otherwise the nearest candidate within its kind's reach wins, earliest probe and
    // earliest candidate on ties. Updates the hold (cleared when nothing snaps). No probes, or an
    // unusable zoom, snap nothing.
    static std::optional<SnapResult> snap(int64_t proposedFrame, const std::vector<int64_t>& probeOffsets,
                                          const std::vector<SnapCandidate>& candidates, SnapHold& hold,
                                          double pixelsPerFrame);
};

}  // namespace klavora::editor
