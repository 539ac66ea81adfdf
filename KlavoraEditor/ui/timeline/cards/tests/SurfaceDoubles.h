#pragma once
// The surface and the input state the timeline's painters read, standing in for the view and the
// input controller that own the real ones.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/geometry/SequencerDrag.h"

#include <optional>
#include <set>
#include <string>

namespace klavora::editor::cardtest {

class SurfaceDouble : public SequenceSurfacePort {
public:
    SurfaceDouble(EditorSession& session, QRectF bounds) : session_(session), bounds_(bounds) {}
    EditorSession& session() const override { return session_; }
    QWidget* surfaceWidget() const override { return nullptr; }
    QRectF bounds() const override { return bounds_; }
    QRectF visibleRect() const override { return bounds_; }
    TimelineMath geometry() const override { return TimelineMath::build(session_, bounds_, 12); }
    std::optional<std::string> hoveredClipId() const override { return hovered; }
    void setHoveredClip(std::optional<std::string> clipId) override { hovered = std::move(clipId); }
    std::optional<SequenceCardAnatomy::End> hoveredTrimEnd() const override { return hoveredEnd; }
    void setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End> end) override { hoveredEnd = end; }
    bool autoscrollForDrag(QPointF) override { return false; }
    void scrollTo(QPointF) override {}
    void updateContentSize() override {}
    std::optional<double> lastAppliedZoomScale() const override { return std::nullopt; }
    void refreshPlayhead() override {}
    std::optional<int64_t> skimmerFrame() const override { return std::nullopt; }
    void setSkimmerFrame(std::optional<int64_t>) override {}
    void showSnapGuide(std::optional<int64_t>) override {}
    void setNeedsDisplay(QRectF) override {}
    void redrawAll() override {}
    void beep() override {}

    std::optional<std::string> hovered;
    std::optional<SequenceCardAnatomy::End> hoveredEnd;

private:
    EditorSession& session_;
    QRectF bounds_;
};

class InputDouble : public TimelineInputState {
public:
    const SequencerDrag& dragState() const override { return drag; }
    const std::set<std::string>& pinnedClipIds() const override { return pinned; }
    SequencerDrag drag;
    std::set<std::string> pinned;
};

}  // namespace klavora::editor::cardtest
