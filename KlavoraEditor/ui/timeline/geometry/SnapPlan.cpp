#include "KlavoraEditor/ui/timeline/geometry/SnapPlan.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

std::vector<SnapPlan::SnapCandidate> SnapPlan::candidates(const std::vector<Track>& tracks, int64_t playheadFrame,
                                                          const std::set<std::string>& excludedClipIds,
                                                          bool includePlayhead,
                                                          const std::vector<SequenceCue>& markers) {
    std::vector<SnapCandidate> out;
    if (includePlayhead) out.push_back({playheadFrame, SnapCandidate::Kind::playhead});
    for (const Track& track : tracks)
        for (const Clip& clip : track.clips) {
            if (excludedClipIds.contains(clip.id)) continue;
            out.push_back({clip.startFrame, SnapCandidate::Kind::clipEdge});
            out.push_back({clip.startFrame + clip.durationFrames, SnapCandidate::Kind::clipEdge});
        }
    for (const SequenceCue& marker : markers) out.push_back({marker.frame, SnapCandidate::Kind::clipEdge});
    return out;
}

std::vector<SnapPlan::SnapCandidate> SnapPlan::withoutFrame(std::vector<SnapCandidate> candidates, int64_t frame) {
    std::erase_if(candidates, [frame](const SnapCandidate& c) { return c.frame == frame; });
    return candidates;
}

std::optional<SnapPlan::SnapResult> SnapPlan::snap(int64_t proposedFrame, const std::vector<int64_t>& probeOffsets,
                                                   const std::vector<SnapCandidate>& candidates, SnapHold& hold,
                                                   double pixelsPerFrame) {
    if (probeOffsets.empty() || !(pixelsPerFrame > 0) || !std::isfinite(pixelsPerFrame)) {
        hold.clear();
        return std::nullopt;
    }
    const double reach = kPickUpPoints / pixelsPerFrame;
    const double holdReach = kPlayheadPickUpPoints / pixelsPerFrame;
    const auto distance = [proposedFrame](int64_t probe, int64_t frame) {
        return std::abs(static_cast<double>(proposedFrame) + static_cast<double>(probe) - static_cast<double>(frame));
    };

    if (hold.currentlySnappedTo) {
        const int64_t held = *hold.currentlySnappedTo;
        const bool stillThere =
            std::any_of(candidates.begin(), candidates.end(), [held](const SnapCandidate& c) { return c.frame == held; });
        if (stillThere && distance(hold.currentProbeOffset, held) <= holdReach)
            return SnapResult{held, hold.currentProbeOffset, false};
        hold.clear();
    }

    const SnapCandidate* best = nullptr;
    int64_t bestProbe = 0;
    double bestDistance = 0;
    for (int64_t probe : probeOffsets)
        for (const SnapCandidate& c : candidates) {
            const double d = distance(probe, c.frame);
            const double limit = c.kind == SnapCandidate::Kind::playhead ? holdReach : reach;
            if (d > limit) continue;
            if (!best || d < bestDistance) {
                best = &c;
                bestProbe = probe;
                bestDistance = d;
            }
        }
    if (!best) return std::nullopt;
    hold.currentlySnappedTo = best->frame;
    hold.currentProbeOffset = bestProbe;
    return SnapResult{best->frame, bestProbe, true};
}

}  // namespace klavora::editor
