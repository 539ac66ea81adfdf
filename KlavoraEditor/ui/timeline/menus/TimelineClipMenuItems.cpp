// The clip menu's selection and clipboard group (select ahead, copy, paste, link, unlink, detach
// or attach audio), its nesting group and "Replace Media".

#include "KlavoraEditor/core/model/ClipSetEdit.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>
#include <QMenu>

namespace klavora::editor {

using namespace timelinemenu;

namespace {

// An audio clip whose link group also holds a picture clip of the same media: its media is
// replaced through that picture clip, never on its own.
bool hasLinkedPictureOfSameMedia(const Clip& clip, const Timeline& timeline) {
    if (clip.mediaType != MediaKind::audio || !clip.linkGroupId) return false;
    for (const Track& track : timeline.tracks)
        for (const Clip& other : track.clips)
            if (other.id != clip.id && other.linkGroupId == clip.linkGroupId && other.mediaType != MediaKind::audio &&
                other.mediaRef == clip.mediaRef)
                return true;
    return false;
}

}  // namespace

QList<QAction*> TimelineContextMenuCoordinator::selectionItems(QMenu& owner, const Clip& clip, std::size_t trackIndex,
                                                               int64_t frame) {
    const QVariant id = stringPayload(clip.id);
    QList<QAction*> items{
        makeItem(owner, "Select Clips Ahead", "selectClipsAhead:", id),
        makeItem(owner, "Select All Clips Ahead", "selectAllClipsAhead:", id),
        makeItem(owner, "Copy", "copyClips:"),
    };
    if (QAction* paste = pasteItem(owner, static_cast<int64_t>(trackIndex), frame)) items << paste;
    if (session().canLinkSelection()) items << makeItem(owner, "Link", "link:");
    if (session().selectionHasLinkedClip()) items << makeItem(owner, "Unlink", "unlink:");
    if (session().attachedAudioPartner(clip)) {
        items << makeItem(owner, "Detach Audio", "detachAudio:", id);
    } else if (clip.audioAttached != true && session().alignedAudioPartnerOf(clip)) {
        items << makeItem(owner, "Attach Audio", "attachAudio:", id);
    }
    return items;
}

QList<QAction*> TimelineContextMenuCoordinator::nestingItems(QMenu& owner, const Clip& clip, bool single) {
    QList<QAction*> items{makeItem(owner, "Nest Clips", "nestClips:")};
    if (clip.sourceClipType == MediaKind::sequence) {
        items << makeItem(owner, "Open in Timeline", "openNestedTimeline:", stringPayload(clip.mediaRef));
        if (single) items << makeItem(owner, "Break Apart Nest", "decomposeNest:", stringPayload(clip.id));
    }
    return items;
}

QList<QAction*> TimelineContextMenuCoordinator::replaceMediaItems(QMenu& owner, const Clip& clip, bool single) {
    if (clip.mediaType == MediaKind::text || clip.mediaType == MediaKind::retiredAnimation || !single ||
        clip.sourceClipType == MediaKind::sequence || hasLinkedPictureOfSameMedia(clip, session().activeTimeline()))
        return {};
    return {makeItem(owner, "Replace Media", "swapMedia:", stringPayload(clip.id))};
}

void TimelineContextMenuCoordinator::selectAhead(const QAction* sender, bool allTracks) {
    auto clipId = readString(payloadOf(sender));
    if (!clipId) return;
    session().selectClipsForward(*clipId, allTracks);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::selectClipsAhead(const QAction* sender) { selectAhead(sender, false); }

void TimelineContextMenuCoordinator::selectAllClipsAhead(const QAction* sender) { selectAhead(sender, true); }

void TimelineContextMenuCoordinator::copyClips(const QAction*) { session().copySelectedClips(pasteboard_); }

void TimelineContextMenuCoordinator::link(const QAction*) {
    const std::set<std::string> selected = session().selectedClipIds();
    if (selected.size() > 1) ClipProperty::setLinkGroup(session(), selected, "Link", makeUuidString());
    redrawTimeline();
}

void TimelineContextMenuCoordinator::unlink(const QAction*) {
    session().unlinkSelection(session().selectedClipIds());
    redrawTimeline();
}

void TimelineContextMenuCoordinator::setAudioAttachment(const QAction* sender, bool attach) {
    auto clipId = readString(payloadOf(sender));
    if (!clipId) return;
    session().setAudioAttached(*clipId, attach);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::detachAudio(const QAction* sender) { setAudioAttachment(sender, false); }

void TimelineContextMenuCoordinator::attachAudio(const QAction* sender) { setAudioAttachment(sender, true); }

void TimelineContextMenuCoordinator::nestClips(const QAction*) { session().nestSelection(); }

void TimelineContextMenuCoordinator::openNestedTimeline(const QAction* sender) {
    if (auto timelineId = readString(payloadOf(sender))) session().activateTimeline(*timelineId);
}

void TimelineContextMenuCoordinator::decomposeNest(const QAction* sender) {
    if (auto clipId = readString(payloadOf(sender))) session().breakApartNest(*clipId);
}

void TimelineContextMenuCoordinator::swapMedia(const QAction* sender) {
    if (auto clipId = readString(payloadOf(sender))) session().beginMediaSwap(*clipId);
}

}  // namespace klavora::editor
