// Snapping of the drags that move a frame position, and the razor: its snapped hover line and its
// cut. The drags rebuild their candidates at every movement (their exclusions differ); the razor
// keeps its candidates until the timeline or the playhead changes.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor {

void SequenceInputController::setAlignmentGuide(std::optional<int64_t> frame, const TimelineMath& geometry) {
    const std::optional<double> x = frame ? std::optional(geometry.xForFrame(*frame)) : std::nullopt;
    if (x == alignmentGuideX_) return;
    alignmentGuideX_ = x;
    view_.showSnapGuide(frame);
}

void SequenceInputController::clearAlignmentGuide() {
    if (!alignmentGuideX_) return;
    alignmentGuideX_.reset();
    view_.showSnapGuide(std::nullopt);
}

std::optional<SnapPlan::SnapResult> SequenceInputController::snapDrag(int64_t proposed,
                                                                      const std::vector<int64_t>& probes,
                                                                      const std::set<std::string>& excluded,
                                                                      std::optional<int64_t> ignoredFrame,
                                                                      const TimelineMath& geometry) {
    const EditorSession& s = session();
    if (!s.snappingEnabled()) {
        clearAlignmentGuide();
        return std::nullopt;
    }
    const Timeline& timeline = s.activeTimeline();
    auto candidates = SnapPlan::candidates(timeline.tracks, s.currentFrame(), excluded, true, timeline.markers);
    if (ignoredFrame) candidates = SnapPlan::withoutFrame(std::move(candidates), *ignoredFrame);
    const auto result = SnapPlan::snap(proposed, probes, candidates, dragSnapMemory_, geometry.pixelsPerFrame);
    // A new snap would play the alignment haptic here; this system has no haptic feedback.
    if (result) setAlignmentGuide(result->frame, geometry);
    else clearAlignmentGuide();
    return result;
}

int64_t SequenceInputController::bladeSnappedFrame(double x, const TimelineMath& geometry) {
    const int64_t raw = geometry.frameUnder(x);
    const EditorSession& s = session();
    if (!s.snappingEnabled()) return raw;
    if (bladeSnapTargetsRevision_ != s.timelineRenderRevision || bladeSnapTargetsPlayhead_ != s.currentFrame()) {
        const Timeline& timeline = s.activeTimeline();
        bladeSnapTargets_ = SnapPlan::candidates(timeline.tracks, s.currentFrame(), {}, true, timeline.markers);
        bladeSnapTargetsRevision_ = s.timelineRenderRevision;
        bladeSnapTargetsPlayhead_ = s.currentFrame();
    }
    const auto result = SnapPlan::snap(raw, {0}, bladeSnapTargets_, bladeSnapMemory_, geometry.pixelsPerFrame);
    return result ? result->frame : raw;
}

QRectF SequenceInputController::razorColumn(int64_t frame, const TimelineMath& geometry) {
    return {geometry.xForFrame(frame) - kRazorColumnWidth / 2, 0, kRazorColumnWidth, geometry.bounds.height()};
}

void SequenceInputController::razorHover(QPointF p, const TimelineMath& geometry) {
    view_.setHoveredClip(std::nullopt);
    setSkimmer(std::nullopt);
    setCursor(Qt::CrossCursor);
    const int64_t frame = bladeSnappedFrame(p.x(), geometry);
    if (razorPreviewFrame_ == frame) return;
    if (razorPreviewFrame_) view_.setNeedsDisplay(razorColumn(*razorPreviewFrame_, geometry));
    razorPreviewFrame_ = frame;
    view_.setNeedsDisplay(razorColumn(frame, geometry));
}

void SequenceInputController::endRazorPreview() {
    if (razorPreviewFrame_) view_.setNeedsDisplay(razorColumn(*razorPreviewFrame_, view_.geometry()));
    razorPreviewFrame_.reset();
    bladeSnapMemory_.clear();
}

void SequenceInputController::razorPress(QPointF p, const TimelineMath& geometry) {
    const auto lane = static_cast<int64_t>(geometry.laneIndexAt(p.y()));
    const auto hit = clipHit(lane, p, geometry);
    if (!hit) return;
    const std::string clipId = clipAt(*hit)->id;
    // The session cuts only strictly inside the clip, as one step named "Blade".
    session().bladeClip(clipId, bladeSnappedFrame(p.x(), geometry));
    redraw();
}

}  // namespace klavora::editor
