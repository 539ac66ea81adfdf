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

class QMenu;
class QScrollArea;

namespace platform::pasteboard {
class Pasteboard;
}

namespace klavora::editor {

class SequenceInputController;
class SequencePlayhead;
class SequenceVisualCache;
class TimelineContextMenuCoordinator;
class TimelineDropCoordinator;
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
    void markZoomApplied(double zoomScale) override { lastAppliedZoomScale_ = zoomScale; }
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
    SequenceInputController& inputController() const { return *input_; }
    // Made on first use.
    TimelineDropCoordinator& drops();
    TimelineContextMenuCoordinator& menus();
    // The pasteboard the context menus copy and paste through: the window's, else the system's.
    void setPasteboard(platform::pasteboard::Pasteboard& pasteboard) { pasteboard_ = &pasteboard; }
    // The context menu for a point in surface coordinates, after the hover feedback ended; none
    // where there is nothing to offer.
    std::unique_ptr<QMenu> contextMenuAt(QPointF point);
    // Escape: abandons the gesture in progress; false when there was none.
    bool cancelDrag();
    // The lowest of the moving indicators: views placed over clips go directly below it.
    QWidget* overlayFloor() const { return overlayFloor_; }

    // Where each clip was drawn last, for hit tests and overlays.
    const std::map<std::string, QRectF>& placedClipRects() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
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
    std::unique_ptr<SequenceInputController> input_;
    std::unique_ptr<TimelineDropCoordinator> drops_;
    std::unique_ptr<TimelineContextMenuCoordinator> menus_;
    std::shared_ptr<SequenceVisualCache> visualCache_;
    platform::pasteboard::Pasteboard* pasteboard_ = nullptr;
    bool isUpdatingContentSize_ = false;
    bool visibleWidthPending_ = false;
    std::optional<double> lastAppliedZoomScale_;
    std::weak_ptr<void> sessionAlive_;
};

}  // namespace klavora::editor
