#pragma once
// The timeline's drawing surface: the document widget of the timeline's scroll area, as wide as
// the whole timeline at the current zoom and as tall as its lanes. It draws nothing itself: a
// viewport-sized canvas child follows the visible rectangle and paints only that (through the
// renderer), and the playhead, skimmer and snap guide are small child widgets above the canvas
// that move without repainting it. The surface keeps the session's visible width and the zoom
// anchoring in step with the scroll area, sizes itself to the content and keeps the hover state
// of clip cards. Main thread only.

#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/surface/ChromeSurfaceRefreshing.h"

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

class QScrollArea;

namespace klavora::editor {

class SequencePlayhead;
class SnapGuideLayer;
class TimelineSkimmerOverlay;
class TimelineSurfaceRenderer;
class TimelineViewportCanvas;

class SequenceSurface : public QWidget, public SequenceSurfacePort, public ChromeSurfaceRefreshing {
public:
    static constexpr double kHeaderWidth = TimelineMath::kSurfaceHeaderWidth;
    static constexpr const char* kAccessibleName = "Sequence clips";

    explicit SequenceSurface(EditorSession& session, QWidget* parent = nullptr);
    ~SequenceSurface() override;

    // ---- SequenceSurfacePort
    EditorSession& session() const override { return session_; }
    QWidget* surfaceWidget() const override { return const_cast<SequenceSurface*>(this); }
    QRectF bounds() const override { return QRectF(rect()); }
    QRectF visibleRect() const override;
    TimelineMath geometry() const override;
    std::optional<std::string> hoveredClipId() const override { return hoveredClipId_; }
    void setHoveredClip(std::optional<std::string> clipId) override;
    std::optional<SequenceCardAnatomy::End> hoveredTrimEnd() const override { return hoveredTrimEnd_; }
    void setHoveredTrimEnd(std::optional<SequenceCardAnatomy::End> end) override;
    bool autoscrollForDrag(QPointF windowLocation) override;
    void scrollTo(QPointF visibleOrigin) override;
    void updateContentSize() override;
    std::optional<double> lastAppliedZoomScale() const override { return lastAppliedZoomScale_; }
    void refreshPlayhead() override;
    std::optional<int64_t> skimmerFrame() const override;
    void setSkimmerFrame(std::optional<int64_t> frame) override;
    void showSnapGuide(std::optional<int64_t> frame) override;
    void setNeedsDisplay(QRectF surfaceRect) override;
    void redrawAll() override;
    void beep() override;

    // ---- ChromeSurfaceRefreshing
    void refreshChrome() override;

    // Moves the canvas onto the visible rectangle (nothing for an empty or unusable one).
    void syncViewportCanvas();
    // Runs the renderer for a dirty rectangle in surface coordinates (the canvas calls it).
    void drawContent(QPainter& painter, QRectF dirtyRect);
    // Sets the zoom the content size was last computed for (zooms that anchor themselves).
    void setLastAppliedZoomScale(std::optional<double> zoom) { lastAppliedZoomScale_ = zoom; }

    QScrollArea* enclosingScrollArea() const;
    TimelineViewportCanvas& canvas() const { return *canvas_; }
    SequencePlayhead& playheadOverlay() const { return *playhead_; }
    TimelineSkimmerOverlay& skimmerOverlay() const { return *skimmer_; }
    SnapGuideLayer& snapOverlay() const { return *snapGuide_; }
    TimelineSurfaceRenderer& renderer();
    // The lowest of the moving indicators: views placed over clips go directly below it.
    QWidget* overlayFloor() const { return overlayFloor_; }

    // Where each clip was drawn last, for hit tests and overlays.
    const std::map<std::string, QRectF>& placedClipRects() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reportVisibleWidth(double width);
    void reanchorAfterZoom(double previousZoom, double zoom);
    void revealAudioBoundary();
    void markClip(const std::string& clipId, double grow);

    EditorSession& session_;
    std::optional<std::string> hoveredClipId_;
    std::optional<SequenceCardAnatomy::End> hoveredTrimEnd_;
    TimelineViewportCanvas* canvas_ = nullptr;
    QWidget* overlayFloor_ = nullptr;
    std::unique_ptr<SnapGuideLayer> snapGuide_;
    std::unique_ptr<SequencePlayhead> playhead_;
    std::unique_ptr<TimelineSkimmerOverlay> skimmer_;
    std::unique_ptr<TimelineSurfaceRenderer> renderer_;
    bool isUpdatingContentSize_ = false;
    bool visibleWidthPending_ = false;
    std::optional<double> lastAppliedZoomScale_;
    std::weak_ptr<void> sessionAlive_;
};

}  // namespace klavora::editor
