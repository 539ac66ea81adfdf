#include "KlavoraEditor/engine/beatcues/BeatCues.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace klavora::editor::BeatCues {

std::optional<int64_t> timelineFrame(double sourceSeconds, const Clip& clip, int64_t fps) {
    if (!std::isfinite(sourceSeconds) || fps < 1) return std::nullopt;
    const int64_t duration = clip.durationFrames;
    const int64_t sourceFrames =
        clip.speed == 1 ? duration
                        : std::max<int64_t>(1, static_cast<int64_t>(clip.speed * static_cast<double>(duration)));
    if (duration < 1) return std::nullopt;
    std::vector<SpeedCurve::Segment> segments;
    if (clip.speedCurve && !clip.speedCurve->isConstant()) segments = clip.speedCurve->segments(sourceFrames, duration);
    if (segments.empty()) segments = {SpeedCurve::Segment{0, sourceFrames, duration}};
    const double p = sourceSeconds * static_cast<double>(fps) - static_cast<double>(clip.trimStartFrame);
    int64_t before = 0;
    for (const auto& segment : segments) {
        const double start = static_cast<double>(segment.sourceStart);
        if (segment.sourceFrames > 0 && start <= p && p <= start + static_cast<double>(segment.sourceFrames)) {
            const double offset = (p - start) / static_cast<double>(segment.sourceFrames) *
                                      static_cast<double>(segment.outputFrames) +
                                  static_cast<double>(before);
            return clip.startFrame + std::clamp<int64_t>(static_cast<int64_t>(std::round(offset)), 0, duration);
        }
        before += segment.outputFrames;
    }
    return std::nullopt;
}

std::vector<SequenceCue> cues(const std::vector<double>& beatSeconds, const Clip& clip, const Timeline& timeline) {
    std::vector<SequenceCue> markers = timeline.markers;
    std::set<int64_t> taken;
    for (const auto& cue : markers) taken.insert(cue.frame);
    int added = 0;
    for (double seconds : beatSeconds) {
        const auto frame = timelineFrame(seconds, clip, timeline.fps);
        if (!frame || *frame < clip.startFrame || *frame >= clip.startFrame + clip.durationFrames) continue;
        if (!taken.insert(*frame).second) continue;
        ++added;
        markers.push_back(SequenceCue{makeUuidString(), *frame, "Beat " + std::to_string(added)});
    }
    SequenceCue::validate(markers);
    return markers;
}

}  // namespace klavora::editor::BeatCues
