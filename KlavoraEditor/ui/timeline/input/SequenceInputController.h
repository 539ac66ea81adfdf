#pragma once
// Turns the pointer and Escape on the timeline surface into edits of the open project: decides what
// a press hits and which gesture it starts, updates the gesture at every movement (with snapping),
// and commits it through the editing session at the release. Also the hover feedback (cursors,
// hovered clip, skimmer, razor line), scrubbing, panning and zooming. The surface owns one and
// forwards every pointer event with a fresh geometry; painters read dragState(). Main thread only.

#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/geometry/SequencerDrag.h"
#include "KlavoraEditor/ui/timeline/geometry/SnapPlan.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <QCursor>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QMouseEvent;
class QNativeGestureEvent;
class QTimer;
class QWheelEvent;

namespace klavora::editor {

class EditorSession;
struct Clip;

class SequenceInputController : public TimelineInputState {
public:
    // Where a clip sits: its lane and its index within that lane's track.
    struct ClipPosition {
        int64_t lane = 0;
        std::size_t index = 0;
        bool operator==(const ClipPosition&) const = default;
    };
    enum class RangeEnd { lower, upper };

    static constexpr double kPlayheadGrabPoints = 6;
    static constexpr double kRangeEndGrabPoints = 8;
    static constexpr double kRazorColumnWidth = 10;

    explicit SequenceInputController(SequenceSurfacePort& view);
    ~SequenceInputController() override;
    SequenceInputController(const SequenceInputController&) = delete;
    SequenceInputController& operator=(const SequenceInputController&) = delete;

    // ---- Entry points from the surface ----
    // A MouseButtonDblClick event counts as a press with click count 2.
    void handleMouseDown(const QMouseEvent& event, const TimelineMath& geometry);
    void handleMouseDragged(const QMouseEvent& event, const TimelineMath& geometry);
    void handleMouseMoved(const QMouseEvent& event, const TimelineMath& geometry);
    void handleMouseUp();
    // Pointer left the surface, the window stopped being active, or a context menu is about to open.
    void resetHover();
    // True when consumed; otherwise the enclosing scroll area scrolls as usual.
    bool handleScrollWheel(const QWheelEvent& event);
    void handleMagnify(const QNativeGestureEvent& event);
    // Escape: abandons the gesture in progress; false when there was none.
    bool cancelDrag();

    // ---- Hit tests (also used by the context menus) ----
    std::optional<ClipPosition> clipHit(int64_t lane, QPointF point, const TimelineMath& geometry) const;
    std::optional<FadeSide> fadeHandleHit(const Clip& clip, QRectF rect, QPointF point) const;
    bool transitionHandleHit(const Clip& clip, QRectF rect, QPointF point) const;
    // The keyframe's absolute frame.
    std::optional<int64_t> volumeKeyframeHit(const Clip& clip, QRectF rect, QPointF point) const;
    // The clip at a position of the active timeline.
    const Clip* clipAt(const ClipPosition& position) const;

    // ---- What painters and the surface read ----
    const SequencerDrag& dragState() const override { return dragState_; }
    const std::set<std::string>& pinnedClipIds() const override { return pinnedClipIds_; }
    std::optional<double> alignmentGuideX() const { return alignmentGuideX_; }
    std::optional<int64_t> razorPreviewFrame() const { return razorPreviewFrame_; }
    // Clips that keep their own lane while the lead of a move changes lanes.
    std::set<std::string> laneKeepingClipIds(const SequencerDrag::CarryDrag& carry) const;
    // The razor's cut line column for a frame.
    static QRectF razorColumn(int64_t frame, const TimelineMath& geometry);
    // The cursor a hover over the clip shows (also the trim press's cursor).
    QCursor clipCursor(const Clip& clip, QPointF point, QRectF rect) const;
    static const QCursor& headTrimCursor();
    static const QCursor& tailTrimCursor();
    static const QCursor& zoomCursor(bool in);

    // ---- Pieces the gesture code shares (exposed for the surface and tests) ----
    int64_t allowedLaneDelta(const SequencerDrag::CarryDrag& carry, int64_t requested) const;
    std::optional<SelectedGap> gapAt(int64_t lane, QPointF point, const TimelineMath& geometry) const;
    std::optional<RangeEnd> rangeEndHit(double x, const TimelineMath& geometry) const;
    void zoom(double factor, double anchorX);

private:
    enum class Zone { headTrim, tailTrim, body };
    struct PointerEvent {
        QPointF point;        // surface coordinates
        QPointF windowPoint;  // window coordinates
        bool shift = false, control = false, option = false, command = false;
        int clickCount = 1;
        bool anyModifier() const { return shift || control || option || command; }
    };
    static PointerEvent read(const QMouseEvent& event);

    EditorSession& session() const;
    QPointF visibleOrigin() const;
    bool inRulerBand(QPointF p) const;
    void redraw();
    void setCursor(const QCursor& cursor);
    void setAlignmentGuide(std::optional<int64_t> frame, const TimelineMath& geometry);
    void clearAlignmentGuide();
    Zone zoneOf(QRectF rect, QPointF p) const;
    bool isHoveredOrSelected(const Clip& clip) const;
    bool isPlainClickTarget(const PointerEvent& e, const TimelineMath& geometry) const;
    bool nearPlayhead(QPointF p, const TimelineMath& geometry) const;

    // Press dispatch and its branches.
    bool handleDoubleClick(const PointerEvent& e, const TimelineMath& geometry);
    void pressClip(const PointerEvent& e, const ClipPosition& at, const TimelineMath& geometry);
    void applyClickSelection(const Clip& clip, bool shift, bool option, bool inTrimZone);
    void pressEmptySpace(const PointerEvent& e, int64_t lane, const TimelineMath& geometry);
    void commitDrag(const SequencerDrag& drag);
    void finishDrag();

    // Clip moves and copies.
    SequencerDrag::CarryDrag beginCarry(const Clip& lead, int64_t lane, int64_t pointerFrame, bool duplicate) const;
    void updateCarry(SequencerDrag::CarryDrag& carry, const PointerEvent& e, const TimelineMath& geometry);
    void commitMove(const SequencerDrag::CarryDrag& carry);

    // Trims and clip handles.
    SequencerDrag::EdgeTrimDrag beginTrim(const Clip& clip, int64_t lane, int64_t grabFrame, bool ripple) const;
    void updateTrim(bool head, SequencerDrag::EdgeTrimDrag& trim, int64_t pointerFrame, const TimelineMath& geometry);
    void commitTrim(bool head, const SequencerDrag::EdgeTrimDrag& trim);
    void updateFade(SequencerDrag::FadeHandleDrag& fade, int64_t pointerFrame);
    void updateTransition(SequencerDrag::TransitionDurationDrag& transition, int64_t pointerFrame);
    void updateVolumeKeyframe(SequencerDrag::VolumeKeyframeDrag& key, QPointF p, int64_t pointerFrame,
                              const TimelineMath& geometry);
    void commitTransition(const SequencerDrag::TransitionDurationDrag& transition);
    // Command-click on an audio clip's volume well; false when the click is not on it.
    bool addVolumeKeyframe(const Clip& clip, QRectF rect, QPointF p);
    const Clip* gestureClip(const SequencerDrag::GestureTarget& target) const;

    // Snapping and the razor.
    std::optional<SnapPlan::SnapResult> snapDrag(int64_t proposed, const std::vector<int64_t>& probes,
                                                 const std::set<std::string>& excluded,
                                                 std::optional<int64_t> ignoredFrame, const TimelineMath& geometry);
    int64_t bladeSnappedFrame(double x, const TimelineMath& geometry);
    void razorHover(QPointF p, const TimelineMath& geometry);
    void endRazorPreview();
    void razorPress(QPointF p, const TimelineMath& geometry);

    // Rubber band, gaps and range marking.
    void updateMarquee(SequencerDrag::RubberBandDrag& band, const PointerEvent& e, const TimelineMath& geometry);
    void applyMarqueeSelection(const std::set<std::string>& ids, const TimelineMath& geometry);
    void beginRangeMark(int64_t frame);
    void grabRangeEnd(RangeEnd which);
    void updateRange(const SequencerDrag::RangeMarkDrag& range, int64_t pointerFrame, const TimelineMath& geometry);
    void normalizeRange();

    // Scrubbing, skimmer, panning.
    void beginScrub(int64_t frame);
    void scrubTo(QPointF windowPoint);
    void endScrub();
    void startEdgeScroll();
    void endEdgeScroll();
    void edgeScrollTick();
    void setSkimmer(std::optional<int64_t> frame);
    void updateSkimmerForHover(QPointF p, const TimelineMath& geometry);
    void panTo(QPointF windowPoint);
    QPointF toSurface(QPointF windowPoint) const;

    // Hover.
    void hoverPointer(const PointerEvent& e, const TimelineMath& geometry);

    SequenceSurfacePort& view_;
    SequencerDrag dragState_;
    std::set<std::string> pinnedClipIds_;
    std::optional<double> alignmentGuideX_;
    std::optional<int64_t> razorPreviewFrame_;
    SnapPlan::SnapHold dragSnapMemory_;
    SnapPlan::SnapHold bladeSnapMemory_;
    std::vector<SnapPlan::SnapCandidate> bladeSnapTargets_;
    std::optional<int64_t> bladeSnapTargetsRevision_;
    std::optional<int64_t> bladeSnapTargetsPlayhead_;
    bool resumePlayingAfterScrub_ = false;
    std::unique_ptr<QTimer> edgeScrollTimer_;
    std::optional<QPointF> edgeScrollAnchor_;
    bool openInspectorOnRelease_ = false;
};

}  // namespace klavora::editor
