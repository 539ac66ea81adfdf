// The empty-area menu: paste at the click, the marker items, clearing the selected range, and the
// track items (add, mute or hide, reorder within the track's band, sync lock, delete).

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/RetimePlan.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>
#include <QMenu>

#include <exception>

namespace klavora::editor {

using namespace timelinemenu;

namespace {

std::optional<std::size_t> trackIndexById(const Timeline& timeline, const std::string& trackId) {
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i)
        if (timeline.tracks[i].id == trackId) return i;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<QMenu> TimelineContextMenuCoordinator::emptyAreaMenu(int64_t trackIndex, bool onTrackRow,
                                                                     int64_t frame, bool inSelectedRange) {
    auto menu = std::make_unique<QMenu>();
    const auto trackCount = static_cast<int64_t>(session().activeTimeline().tracks.size());
    if (trackCount == 0 || (trackIndex >= 0 && trackIndex < trackCount)) {
        if (QAction* paste = pasteItem(*menu, trackCount == 0 ? 0 : trackIndex, frame)) menu->addAction(paste);
    }
    appendGroup({makeItem(*menu, "Add Marker Here", "addCueHere:", integerPayload(frame)),
                 makeItem(*menu, QString::fromUtf8("Edit Markers\u2026"), "editCues:")},
                *menu);
    if (inSelectedRange) appendGroup({clearRangeItem(*menu)}, *menu);
    appendGroup(trackItems(*menu, onTrackRow ? trackIndex : -1), *menu);
    if (menu->actions().isEmpty()) return nullptr;
    return menu;
}

QList<QAction*> TimelineContextMenuCoordinator::trackItems(QMenu& owner, int64_t trackIndex) {
    const auto& tracks = session().activeTimeline().tracks;
    const auto count = static_cast<int64_t>(tracks.size());
    const bool valid = trackIndex >= 0 && trackIndex < count;
    QList<QAction*> items{
        makeItem(owner, "Add Video Track", "addVideoTrack:", integerPayload(valid ? trackIndex : 0)),
        makeItem(owner, "Add Audio Track", "addAudioTrack:", integerPayload(valid ? trackIndex + 1 : count)),
    };
    if (!valid) return items;

    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    const QString label = QString::fromStdString(trackLabel(static_cast<std::size_t>(trackIndex), tracks));
    const QVariant id = stringPayload(track.id);
    const bool audio = track.type == MediaKind::audio;
    QAction* visibility = audio ? makeItem(owner, "Mute " + label, "toggleTrackMuted:", id)
                                : makeItem(owner, "Hide " + label, "toggleTrackHiddenAction:", id);
    visibility->setCheckable(true);
    visibility->setChecked(audio ? track.muted : track.hidden);
    QAction* up = makeItem(owner, "Move Track Up", "moveTrackUp:", id);
    up->setEnabled(trackMoveDestination(track.id, -1).has_value());
    QAction* down = makeItem(owner, "Move Track Down", "moveTrackDown:", id);
    down->setEnabled(trackMoveDestination(track.id, +1).has_value());
    QAction* syncLock = makeItem(owner, "Sync Lock", "toggleTrackSyncLockAction:", id);
    syncLock->setCheckable(true);
    syncLock->setChecked(track.syncLocked);
    items << visibility << up << down << syncLock << makeItem(owner, "Delete Track " + label, "deleteTrackAction:", id);
    return items;
}

std::optional<std::size_t> TimelineContextMenuCoordinator::trackMoveDestination(const std::string& trackId,
                                                                                int step) const {
    auto index = trackIndexById(session().activeTimeline(), trackId);
    if (!index) return std::nullopt;
    auto target = session().trackDestinationIndex(trackId, static_cast<int64_t>(*index) + step);
    if (!target || *target == *index) return std::nullopt;
    return target;
}

void TimelineContextMenuCoordinator::addCueHere(const QAction* sender) {
    auto frame = readInteger(payloadOf(sender));
    if (!frame) return;
    try {
        session().editMarker(*frame, "Marker", "Add Marker");
    } catch (const std::exception& refusal) {
        session().markerEditError.set(std::string(refusal.what()));
        session().showMarkersDialog.set(true);
        return;
    }
    redrawTimeline();
}

void TimelineContextMenuCoordinator::editCues(const QAction*) { session().showMarkersDialog.set(true); }

void TimelineContextMenuCoordinator::addVideoTrack(const QAction* sender) {
    const auto index = readInteger(payloadOf(sender));
    session().addTrack(MediaKind::video, index.value_or(0));
    redrawTimeline();
}

void TimelineContextMenuCoordinator::addAudioTrack(const QAction* sender) {
    const auto index = readInteger(payloadOf(sender));
    session().addTrack(MediaKind::audio,
                       index.value_or(static_cast<int64_t>(session().activeTimeline().tracks.size())));
    redrawTimeline();
}

void TimelineContextMenuCoordinator::toggleTrackFlag(const QAction* sender, void (EditorSession::*toggle)(int64_t)) {
    auto trackId = readString(payloadOf(sender));
    if (!trackId) return;
    auto index = trackIndexById(session().activeTimeline(), *trackId);
    if (!index) return;
    (session().*toggle)(static_cast<int64_t>(*index));
    redrawTimeline();
}

void TimelineContextMenuCoordinator::toggleTrackMuted(const QAction* sender) {
    toggleTrackFlag(sender, &EditorSession::toggleTrackMuted);
}

void TimelineContextMenuCoordinator::toggleTrackHiddenAction(const QAction* sender) {
    toggleTrackFlag(sender, &EditorSession::toggleTrackHidden);
}

void TimelineContextMenuCoordinator::toggleTrackSyncLockAction(const QAction* sender) {
    toggleTrackFlag(sender, &EditorSession::toggleTrackSyncLock);
}

void TimelineContextMenuCoordinator::moveTrack(const QAction* sender, int step) {
    auto trackId = readString(payloadOf(sender));
    if (!trackId) return;
    auto destination = trackMoveDestination(*trackId, step);
    if (!destination) return;
    const Timeline before = session().activeTimeline();
    session().moveTrack(*trackId, static_cast<int64_t>(*destination));
    session().registerTrackReorderUndo(before);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::moveTrackUp(const QAction* sender) { moveTrack(sender, -1); }

void TimelineContextMenuCoordinator::moveTrackDown(const QAction* sender) { moveTrack(sender, +1); }

void TimelineContextMenuCoordinator::deleteTrackAction(const QAction* sender) {
    auto trackId = readString(payloadOf(sender));
    if (!trackId) return;
    session().removeTracks({*trackId});
    redrawTimeline();
}

}  // namespace klavora::editor
