#pragma once
// What happens when something is dragged onto the timeline surface: library assets or whole
// timelines named in the drag text, files from the file manager, or a library item (effect,
// transition, solid colour, title). The surface forwards its Qt drag events here; the coordinator
// follows the lane and the snapped start frame while the pointer moves, keeps the state the surface
// paints from, and on drop makes the edit through the session. Main thread only.

#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/ui/timeline/drops/TimelineLibraryDrop.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineDropPresentation.h"
#include "KlavoraEditor/ui/timeline/geometry/SnapPlan.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <Qt>
#include <QPointF>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace klavora::editor {

class EditorSession;
class SequenceSurfacePort;

// What a drag carries at one moment, read from Qt's drag event.
struct TimelineDragInfo {
    QPointF location;                       // surface coordinates
    std::optional<std::string> text;        // the drag's plain text, one URL a line
    std::vector<std::filesystem::path> files;  // local files (file manager drags)
    bool insertKey = false;                 // Ctrl held: insert and push later clips along

    static TimelineDragInfo from(const QMimeData* mime, QPointF location, Qt::KeyboardModifiers modifiers);
};

class TimelineDropCoordinator {
public:
    using Segments = std::map<std::string, std::pair<double, double>>;
    using Assets = std::vector<std::shared_ptr<LibraryAsset>>;

    explicit TimelineDropCoordinator(SequenceSurfacePort& view);
    ~TimelineDropCoordinator();
    TimelineDropCoordinator(const TimelineDropCoordinator&) = delete;
    TimelineDropCoordinator& operator=(const TimelineDropCoordinator&) = delete;

    // The surface's Qt drag events.
    void dragEnterEvent(QDragEnterEvent* event);
    void dragMoveEvent(QDragMoveEvent* event);
    void dragLeaveEvent(QDragLeaveEvent* event);
    void dropEvent(QDropEvent* event);

    // The same steps on plain values; the results say whether a copy would be accepted.
    bool dragEntered(const TimelineDragInfo& drag);
    bool dragUpdated(const TimelineDragInfo& drag);
    void dragFinished();
    bool performDrop(const TimelineDragInfo& drag);

    // The state the surface copies into each paint.
    TimelineDropPresentation presentation() const;
    // What a ripple insert of the dragged assets would open and move; none unless inserting.
    std::optional<InsertRipplePreview> rippleInsertPreview() const;
    // The drop's start frame for a pointer x, snapped to clip edges and markers (moves the guide).
    int64_t snappedDropFrame(const TimelineMath& geometry, double x);

    const std::optional<LaneDropTarget>& trackTarget() const { return trackTarget_; }
    int64_t frame() const { return frame_; }
    bool isRippleInsert() const { return isRippleInsert_; }
    bool isFinderImport() const { return isFinderImport_; }
    const TimelineLibraryDropSession& librarySession() const { return librarySession_; }

private:
    EditorSession& session() const;
    void redisplay();
    void resetDropState();
    void loadDraggedAssets(const TimelineDragInfo& drag);
    void updateDropTarget(bool dropSnapHold, const TimelineDragInfo& drag);
    bool followLibraryDrag(const TimelineLibraryDragPayload& payload, const TimelineDragInfo& drag);
    void showGuide(std::optional<int64_t> frame);
    int64_t draggedLength() const;
    bool autoscroll(QPointF location);

    // Commit paths.
    void dropAssets(const Assets& assets, const Segments& segments, LaneDropTarget lane, int64_t frame,
                    bool rippleInsert);
    void nestDroppedTimelines(const std::vector<std::string>& timelineIds, LaneDropTarget lane, int64_t frame);
    bool importFinderFiles(const TimelineDragInfo& drag, LaneDropTarget lane, int64_t frame);
    bool commitLibraryDrop(const TimelineLibraryDragPayload& payload, QPointF location);

    SequenceSurfacePort& view_;
    std::optional<LaneDropTarget> trackTarget_;
    std::optional<Assets> assets_;
    Segments segments_;
    int64_t frame_ = 0;
    TimelineLibraryDropSession librarySession_;
    SnapPlan::SnapHold snapState_;
    bool isRippleInsert_ = false;
    bool isFinderImport_ = false;
    std::optional<int64_t> shownGuideFrame_;
    // Lets imports that finish after the drop find out whether the coordinator is still there.
    std::shared_ptr<TimelineDropCoordinator*> alive_;
};

}  // namespace klavora::editor
