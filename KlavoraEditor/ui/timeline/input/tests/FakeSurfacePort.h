#pragma once
// A timeline surface stand-in for the gesture controller's tests: a real widget for cursors and
// coordinate mapping, a visible rectangle that scrolls, and a record of what the controller asked
// of the surface (hovered clip, skimmer, snap guide, redraws).

#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace klavora::editor::inputtest {

class FakeSurfacePort : public SequenceSurfacePort {
public:
    explicit FakeSurfacePort(EditorSession& session, QRectF bounds = QRectF(0, 0, 2000, 400),
                             QRectF visible = QRectF(0, 0, 800, 400));

    EditorSession& session() const override { return session_; }
    QWidget* surfaceWidget() const override { return widget_.get(); }
    QRectF bounds() const override { return bounds_; }
    QRectF visibleRect() const override { return visible_; }
    TimelineMath geometry() const override;

    std::optional<std::string> hoveredClipId() const override { return hoveredClip_; }
    void setHoveredClip(std::optional<std::string> clipId) override;
    std::optional<SequenceCardAnatomy::End> hoveredTrimEnd() const override { return hoveredEnd_; }
    void setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End> end) override { hoveredEnd_ = end; }

    bool autoscrollForDrag(QPointF windowLocation) override;
    void scrollTo(QPointF visibleOrigin) override;
    void updateContentSize() override { ++contentSizeUpdates; }
    std::optional<double> lastAppliedZoomScale() const override { return appliedZoom; }
    void markZoomApplied(double zoomScale) override { appliedZoom = zoomScale; }

    void refreshPlayhead() override { ++playheadRefreshes; }
    std::optional<int64_t> skimmerFrame() const override { return skimmer_; }
    void setSkimmerFrame(std::optional<int64_t> frame) override { skimmer_ = frame; }
    void showSnapGuide(std::optional<int64_t> frame) override { snapGuides.push_back(frame); }

    void setNeedsDisplay(QRectF surfaceRect) override { dirtyRects.push_back(surfaceRect); }
    void redrawAll() override { ++redraws; }
    void beep() override { ++beeps; }

    Qt::CursorShape cursorShape() const { return widget_->cursor().shape(); }

    // Scrolls by this many points per autoscroll request while the pointer is right of this x.
    std::optional<double> autoscrollRightOf;
    double autoscrollStep = 10;

    std::vector<std::optional<int64_t>> snapGuides;
    std::vector<QRectF> dirtyRects;
    std::optional<double> appliedZoom;
    int redraws = 0;
    int beeps = 0;
    int playheadRefreshes = 0;
    int contentSizeUpdates = 0;

private:
    EditorSession& session_;
    std::unique_ptr<QWidget> widget_;
    QRectF bounds_;
    QRectF visible_;
    std::optional<std::string> hoveredClip_;
    std::optional<SequenceCardAnatomy::End> hoveredEnd_;
    std::optional<int64_t> skimmer_;
};

}  // namespace klavora::editor::inputtest
