// A press on empty lane space selects the gap under it and starts a rubber band; the ruler marks a
// frame range (Shift, or the range tool anywhere) and either end of a marked range can be moved.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceRangeReading.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace klavora::editor {

namespace {

constexpr double kBandClearsGapPoints = 4;

QRectF bandBetween(QPointF a, QPointF b) {
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

}  // namespace

void SequenceInputController::pressEmptySpace(const PointerEvent& e, int64_t lane, const TimelineMath& geometry) {
    EditorSession& s = session();
    openInspectorOnRelease_ = true;
    view_.setHoveredClip(std::nullopt);
    if (!e.shift) s.selectedClipIds.set({});
    if (const auto gap = gapAt(lane, e.point, geometry)) s.selectedGap.set(gap);
    s.isMarqueeSelecting.set(true);
    dragState_ = SequencerDrag::RubberBandDrag{e.point, QRectF(), s.selectedClipIds()};
}

std::optional<SelectedGap> SequenceInputController::gapAt(int64_t lane, QPointF point,
                                                         const TimelineMath& geometry) const {
    const auto& tracks = session().activeTimeline().tracks;
    if (lane < 0 || lane >= static_cast<int64_t>(tracks.size())) return std::nullopt;
    const auto index = static_cast<std::size_t>(lane);
    const bool measured = index < geometry.cumulativeY.size() && index < geometry.trackHeights.size();
    const double top = measured ? geometry.cumulativeY[index] : geometry.rulerBandHeight;
    const double height = measured ? geometry.trackHeights[index] : 50;
    if (point.y() < top || point.y() >= top + height) return std::nullopt;
    const int64_t frame = geometry.frameUnder(point.x());
    int64_t end = std::numeric_limits<int64_t>::max();
    int64_t start = 0;
    for (const Clip& clip : tracks[index].clips) {
        if (clip.startFrame <= frame && frame < clip.endFrame()) return std::nullopt;
        if (clip.startFrame > frame) end = std::min(end, clip.startFrame);
        if (clip.endFrame() <= frame) start = std::max(start, clip.endFrame());
    }
    if (end == std::numeric_limits<int64_t>::max()) return std::nullopt;  // nothing after it: not a gap
    return SelectedGap{lane, FrameRange{start, end}};
}

void SequenceInputController::updateMarquee(SequencerDrag::RubberBandDrag& band, const PointerEvent& e,
                                            const TimelineMath& geometry) {
    EditorSession& s = session();
    const QRectF previous = band.current;
    band.current = bandBetween(band.origin, e.point);
    if (std::max(band.current.width(), band.current.height()) > kBandClearsGapPoints && s.selectedGap())
        s.selectedGap.set(std::nullopt);

    std::set<std::string> touched;
    const auto& folded = s.attachedAudioIndex().foldedAudioIds;
    const auto& tracks = s.activeTimeline().tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (const Clip& clip : tracks[t].clips)
            if (!folded.contains(clip.id) && geometry.clipRect(clip, static_cast<int64_t>(t)).intersects(band.current))
                touched.insert(clip.id);
    if (!e.option) touched = expandByLinkGroups(touched, linkGroupIndex(tracks));
    std::set<std::string> selection = band.baseSelection;
    selection.insert(touched.begin(), touched.end());

    view_.setNeedsDisplay(previous.united(band.current).adjusted(-2, -2, 2, 2));
    applyMarqueeSelection(selection, geometry);
}

void SequenceInputController::applyMarqueeSelection(const std::set<std::string>& ids, const TimelineMath& geometry) {
    EditorSession& s = session();
    const std::set<std::string> old = s.selectedClipIds();
    if (ids == old) return;
    std::set<std::string> changed;
    std::set_symmetric_difference(old.begin(), old.end(), ids.begin(), ids.end(),
                                  std::inserter(changed, changed.begin()));
    s.selectedClipIds.set(ids);
    const auto& tracks = s.activeTimeline().tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (const Clip& clip : tracks[t].clips)
            if (changed.contains(clip.id))
                view_.setNeedsDisplay(geometry.clipRect(clip, static_cast<int64_t>(t)).adjusted(-6.5, -6.5, 6.5, 6.5));
}

// ---- Ranges ----

void SequenceInputController::beginRangeMark(int64_t frame) {
    EditorSession& s = session();
    dragState_ = SequencerDrag::RangeMarkDrag{frame};
    dragSnapMemory_.clear();
    clearAlignmentGuide();
    s.selectedClipIds.set({});
    s.selectedGap.set(std::nullopt);
    const int64_t at = std::max<int64_t>(0, frame);
    s.setSelectedTimelineRange(SequenceRangeSelection{at, at});
}

std::optional<SequenceInputController::RangeEnd> SequenceInputController::rangeEndHit(
    double x, const TimelineMath& geometry) const {
    const auto range = orderedRange(session().selectedTimelineRange());
    if (!range) return std::nullopt;
    const double toLower = std::abs(x - geometry.xForFrame(range->start));
    const double toUpper = std::abs(x - geometry.xForFrame(range->end));
    if (std::min(toLower, toUpper) > kRangeEndGrabPoints) return std::nullopt;
    return toUpper < toLower ? RangeEnd::upper : RangeEnd::lower;
}

void SequenceInputController::grabRangeEnd(RangeEnd which) {
    EditorSession& s = session();
    const auto range = orderedRange(s.selectedTimelineRange());
    if (!range) return;
    dragState_ = SequencerDrag::RangeMarkDrag{which == RangeEnd::upper ? range->start : range->end};
    dragSnapMemory_.clear();
    clearAlignmentGuide();
    if (s.selectedGap()) s.selectedGap.set(std::nullopt);
}

void SequenceInputController::updateRange(const SequencerDrag::RangeMarkDrag& range, int64_t pointerFrame,
                                          const TimelineMath& geometry) {
    int64_t frame = pointerFrame;
    if (const auto snapped = snapDrag(frame, {0}, {}, std::nullopt, geometry)) frame = snapped->frame;
    session().setSelectedTimelineRange(
        SequenceRangeSelection{std::max<int64_t>(0, range.anchorFrame), std::max<int64_t>(0, frame)});
}

void SequenceInputController::normalizeRange() {
    EditorSession& s = session();
    const auto range = orderedRange(s.selectedTimelineRange());
    s.setSelectedTimelineRange(range ? std::optional(SequenceRangeSelection{range->start, range->end}) : std::nullopt);
}

}  // namespace klavora::editor
