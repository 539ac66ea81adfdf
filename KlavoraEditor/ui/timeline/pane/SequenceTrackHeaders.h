#pragma once
// The column of track headers beside the timeline lanes: one row per track of the active
// timeline, level with its lane. A row shows the track's kind swatch and label ("V1", "A2"), a
// grip to drag the track to another place within its group, the sync-lock symbol while the track
// is unlocked and the mute or visibility toggle; dragging a row's bottom edge changes the track's
// height and a context menu adds, deletes and sync-locks tracks. Every change is a session
// operation with its own undo step. The column scrolls vertically with the lanes.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"
#include "KlavoraEditor/ui/timeline/surface/ChromeSurfaceRefreshing.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace klavora::editor {

class EditorSession;

class SequenceTrackHeaders : public QWidget, public ChromeSurfaceRefreshing {
public:
    static constexpr const char* kAccessibleName = "Timeline track controls";
    static constexpr double kMinimumHeight = 28;
    static constexpr double kMaximumHeight = 240;

    enum class RowControl { reorderGrip, syncLock, primaryToggle };
    struct HitZone {
        RowControl control;
        int64_t trackIndex;
        QRectF rect;  // column coordinates
    };
    struct RowMetrics {
        int64_t index;
        QRectF row;
    };

    SequenceTrackHeaders(EditorSession& session, QWidget* parent = nullptr);
    EditorSession& session() const { return session_; }

    // 84 points, or 100 when some track is not sync-locked (its symbol needs the room).
    static double preferredWidth(const Timeline& timeline);
    // The hint of a zone: what clicking it does.
    QString hintText(const HitZone& zone) const;

    // Asks the drawing surface to redraw (set by the timeline container).
    std::function<void()> requestCanvasRedraw;

    // Column coordinates are widget coordinates moved down by the lanes' vertical scroll offset.
    void setScrollOffsetY(double y);
    double scrollOffsetY() const { return scrollY_; }
    std::vector<RowMetrics> rowMetrics() const;
    const std::vector<HitZone>& hitZones() const { return hitZones_; }
    std::optional<HitZone> hitZone(QPointF columnPoint) const;
    // The track whose bottom edge lies within 8 points of y.
    std::optional<int64_t> resizeTrackIndex(double columnY) const;
    // The context menu for a point in widget coordinates; the caller owns it.
    QMenu* menuAt(QPointF widgetPoint);
    // Recomputes the hit zones as the last drawing left them (drawing does it too).
    void rebuildHitZones();

    // Where a track one place up (-1) or down (+1) may go; none when it stays.
    std::optional<int64_t> legalMove(const std::string& trackId, int64_t offset) const;
    enum class HeaderActionKind { move, resize, toggle };
    // The keyboard-free forms of the row controls; false when nothing changed.
    bool performHeaderAction(const std::string& trackId, int64_t amount, HeaderActionKind kind);

    void refreshChrome() override;
    // Goes up whenever the accessible rows must be made anew (every drawing, layout and action).
    int64_t accessibilityGeneration() const { return accessibilityGeneration_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ReorderDrag {
        std::string id;
        Timeline before;
        int64_t sourceIndex = 0;
        int64_t targetIndex = 0;
    };
    struct ResizeDrag {
        int64_t trackIndex = 0;
        double originalHeight = 0;
    };

    TimelineMath rowGeometry() const;
    QPointF columnPoint(QPointF widgetPoint) const { return widgetPoint + QPointF(0, scrollY_); }
    void applyLiveHeight(int64_t trackIndex, double height);
    void updateHint(QPointF columnPoint, QPoint globalPoint);
    void hideHint();
    void changed();
    void toggleZone(const HitZone& zone);

    EditorSession& session_;
    double scrollY_ = 0;
    std::vector<HitZone> hitZones_;
    std::optional<HitZone> hintedZone_;
    std::optional<ResizeDrag> resizeDrag_;
    std::optional<ReorderDrag> reorderDrag_;
    int64_t accessibilityGeneration_ = 0;
};

}  // namespace klavora::editor
