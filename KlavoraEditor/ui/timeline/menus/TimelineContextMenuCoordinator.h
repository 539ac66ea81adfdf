#pragma once
// The timeline surface's context menus: the clip menu when a secondary click lands on a clip, the
// empty-area and track menu anywhere else. Each click builds a fresh menu from the session's state;
// every item carries its arguments as a snapshot in its data and names its action by a selector
// ("paste:", "unlink:", ...), which `perform` runs against the session when the item is picked.
// Every edit is one named undo step of the session's own operation. Main thread only.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuHitTests.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;

namespace platform::pasteboard {
class Pasteboard;
}

namespace klavora::editor {

class EditorSession;
class SequenceInputController;

class TimelineContextMenuCoordinator : public QObject {
public:
    // The item property that names an item's action.
    static constexpr const char* kSelectorProperty = "timelineMenuSelector";

    TimelineContextMenuCoordinator(SequenceSurfacePort& view, platform::pasteboard::Pasteboard& pasteboard);

    // The menu for a secondary click at `point` (surface coordinates), or none. A click on an
    // unselected clip first selects it with its linked partners. The caller owns the menu; it has
    // no parent widget, so a surface rebuilt by one of its actions cannot delete it twice.
    std::unique_ptr<QMenu> menuAt(const TimelineMath& geometry, const TimelineMenuHitTests& hits, QPointF point);
    // The same, hit-tested by the surface's input controller (the surface's own call).
    std::unique_ptr<QMenu> menuAt(const TimelineMath& geometry, const SequenceInputController& input, QPointF point);
    std::unique_ptr<QMenu> emptyAreaMenu(int64_t trackIndex, bool onTrackRow, int64_t frame, bool inSelectedRange);

    // Item groups; each item is created as a child of `owner`, the menu being built.
    QList<QAction*> clipPointItems(QMenu& owner, const TimelineMenuHitTests& hits, const Clip& clip, int64_t frame,
                                   QPointF point, QRectF clipRect);
    QList<QAction*> selectionItems(QMenu& owner, const Clip& clip, std::size_t trackIndex, int64_t frame);
    QList<QAction*> nestingItems(QMenu& owner, const Clip& clip, bool single);
    QList<QAction*> replaceMediaItems(QMenu& owner, const Clip& clip, bool single);
    QList<QAction*> speedItems(QMenu& owner, const Clip& clip);
    QList<QAction*> trackItems(QMenu& owner, int64_t trackIndex);

    // The clips the Speed submenu retimes: the selection in timeline order when the clip is in
    // it, else the clip with its linked partners; clips showing a nested timeline never.
    std::vector<std::string> speedTargetClipIds(const Clip& clip) const;
    // Where a one-step move (-1 up, +1 down) would put the track; none when it would not move.
    std::optional<std::size_t> trackMoveDestination(const std::string& trackId, int step) const;

    QAction* makeItem(QMenu& owner, const QString& title, const char* selector, QVariant payload = {});
    static void appendGroup(const QList<QAction*>& items, QMenu& menu);
    QAction* pasteItem(QMenu& owner, int64_t trackIndex, int64_t frame);
    QAction* clearRangeItem(QMenu& owner);
    void redrawTimeline();

    // Runs the action of `selector` for the picked item (none when the sender is not a menu item);
    // false for a selector this coordinator does not have.
    bool perform(std::string_view selector, const QAction* sender);

private:
    using Action = void (TimelineContextMenuCoordinator::*)(const QAction*);
    struct Entry {
        std::string_view selector;
        Action action;
    };
    static const Entry kActions[];

    EditorSession& session() const;
    // The ids plus every clip linked to one of them in the active timeline.
    std::set<std::string> expandLinked(const std::set<std::string>& clipIds) const;
    bool inSelectedRange(int64_t frame) const;
    bool canPaste() const;

    // Shared by both menus.
    void paste(const QAction* sender);
    void clearTimelineRange(const QAction* sender);
    // Empty-area and track items.
    void addCueHere(const QAction* sender);
    void editCues(const QAction* sender);
    void addVideoTrack(const QAction* sender);
    void addAudioTrack(const QAction* sender);
    void toggleTrackMuted(const QAction* sender);
    void toggleTrackHiddenAction(const QAction* sender);
    void toggleTrackSyncLockAction(const QAction* sender);
    void moveTrackUp(const QAction* sender);
    void moveTrackDown(const QAction* sender);
    void deleteTrackAction(const QAction* sender);
    void toggleTrackFlag(const QAction* sender, void (EditorSession::*toggle)(int64_t));
    void moveTrack(const QAction* sender, int step);
    // Clip editing items.
    void selectClipsAhead(const QAction* sender);
    void selectAllClipsAhead(const QAction* sender);
    void selectAhead(const QAction* sender, bool allTracks);
    void copyClips(const QAction* sender);
    void link(const QAction* sender);
    void unlink(const QAction* sender);
    void detachAudio(const QAction* sender);
    void attachAudio(const QAction* sender);
    void setAudioAttachment(const QAction* sender, bool attach);
    void nestClips(const QAction* sender);
    void openNestedTimeline(const QAction* sender);
    void decomposeNest(const QAction* sender);
    void swapMedia(const QAction* sender);
    // Speed submenu.
    void setClipSpeed(const QAction* sender);
    void setSpeedRamp(const QAction* sender);
    void toggleRetimeRipple(const QAction* sender);
    void resetClipSpeed(const QAction* sender);
    // Fade curve, volume keyframe and silence items.
    void setFadeInterpolation(const QAction* sender);
    void setVolumeInterpolation(const QAction* sender);
    void deleteVolumeKeyframe(const QAction* sender);
    void removeDeadAir(const QAction* sender);

    SequenceSurfacePort& view_;
    platform::pasteboard::Pasteboard& pasteboard_;
};

}  // namespace klavora::editor
