#pragma once
// A stand-in for the timeline surface in tests of the handlers that serve it: it answers from the
// session (geometry with the surface's header width over fixed bounds), never scrolls, and counts
// what the handlers ask of it (redraws, beeps, the snap guide).

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"

#include <QWidget>

#include <optional>
#include <string>

namespace klavora::editor::timelinetest {

class SurfacePortStandIn : public SequenceSurfacePort {
public:
    SurfacePortStandIn(EditorSession& session, QRectF bounds) : session_(session), bounds_(bounds) {}

    EditorSession& session() const override { return session_; }
    QWidget* surfaceWidget() const override { return widget_; }
    QRectF bounds() const override { return bounds_; }
    QRectF visibleRect() const override { return bounds_; }
    TimelineMath geometry() const override {
        return TimelineMath::build(session_, bounds_, TimelineMath::kSurfaceHeaderWidth);
    }
    std::optional<std::string> hoveredClipId() const override { return std::nullopt; }
    void setHoveredClip(std::optional<std::string>) override {}
    std::optional<SequenceCardAnatomy::End> hoveredTrimEnd() const override { return std::nullopt; }
    void setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End>) override {}
    bool autoscrollForDrag(QPointF) override { return false; }
    void scrollTo(QPointF) override {}
    void updateContentSize() override {}
    std::optional<double> lastAppliedZoomScale() const override { return std::nullopt; }
    void refreshPlayhead() override {}
    std::optional<int64_t> skimmerFrame() const override { return std::nullopt; }
    void setSkimmerFrame(std::optional<int64_t>) override {}
    void showSnapGuide(std::optional<int64_t> frame) override {
        guide = frame;
        ++guideUpdates;
    }
    void setNeedsDisplay(QRectF) override {}
    void redrawAll() override { ++redraws; }
    void beep() override { ++beeps; }

    std::optional<int64_t> guide;
    int guideUpdates = 0;
    int redraws = 0;
    int beeps = 0;

protected:
    // The widget standing for the surface view (menus' parent, drop target); owned by the subclass.
    void setSurfaceWidget(QWidget* widget) { widget_ = widget; }

private:
    EditorSession& session_;
    QRectF bounds_;
    QWidget* widget_ = nullptr;
};

}  // namespace klavora::editor::timelinetest
