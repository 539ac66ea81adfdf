#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"

#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QThread>

#include <algorithm>
#include <cassert>

namespace klavora::editor {

using namespace timelinemenu;

const TimelineContextMenuCoordinator::Entry TimelineContextMenuCoordinator::kActions[] = {
    {"paste:", &TimelineContextMenuCoordinator::paste},
    {"clearTimelineRange:", &TimelineContextMenuCoordinator::clearTimelineRange},
    {"addCueHere:", &TimelineContextMenuCoordinator::addCueHere},
    {"editCues:", &TimelineContextMenuCoordinator::editCues},
    {"addVideoTrack:", &TimelineContextMenuCoordinator::addVideoTrack},
    {"addAudioTrack:", &TimelineContextMenuCoordinator::addAudioTrack},
    {"toggleTrackMuted:", &TimelineContextMenuCoordinator::toggleTrackMuted},
    {"toggleTrackHiddenAction:", &TimelineContextMenuCoordinator::toggleTrackHiddenAction},
    {"moveTrackUp:", &TimelineContextMenuCoordinator::moveTrackUp},
    {"moveTrackDown:", &TimelineContextMenuCoordinator::moveTrackDown},
    {"toggleTrackSyncLockAction:", &TimelineContextMenuCoordinator::toggleTrackSyncLockAction},
    {"deleteTrackAction:", &TimelineContextMenuCoordinator::deleteTrackAction},
    {"selectClipsAhead:", &TimelineContextMenuCoordinator::selectClipsAhead},
    {"selectAllClipsAhead:", &TimelineContextMenuCoordinator::selectAllClipsAhead},
    {"copyClips:", &TimelineContextMenuCoordinator::copyClips},
    {"link:", &TimelineContextMenuCoordinator::link},
    {"unlink:", &TimelineContextMenuCoordinator::unlink},
    {"detachAudio:", &TimelineContextMenuCoordinator::detachAudio},
    {"attachAudio:", &TimelineContextMenuCoordinator::attachAudio},
    {"nestClips:", &TimelineContextMenuCoordinator::nestClips},
    {"openNestedTimeline:", &TimelineContextMenuCoordinator::openNestedTimeline},
    {"decomposeNest:", &TimelineContextMenuCoordinator::decomposeNest},
    {"swapMedia:", &TimelineContextMenuCoordinator::swapMedia},
    {"setClipSpeed:", &TimelineContextMenuCoordinator::setClipSpeed},
    {"setSpeedRamp:", &TimelineContextMenuCoordinator::setSpeedRamp},
    {"toggleRetimeRipple:", &TimelineContextMenuCoordinator::toggleRetimeRipple},
    {"resetClipSpeed:", &TimelineContextMenuCoordinator::resetClipSpeed},
    {"setFadeInterpolation:", &TimelineContextMenuCoordinator::setFadeInterpolation},
    {"setVolumeInterpolation:", &TimelineContextMenuCoordinator::setVolumeInterpolation},
    {"deleteVolumeKeyframe:", &TimelineContextMenuCoordinator::deleteVolumeKeyframe},
    {"removeDeadAir:", &TimelineContextMenuCoordinator::removeDeadAir},
};

TimelineContextMenuCoordinator::TimelineContextMenuCoordinator(SequenceSurfacePort& view,
                                                               platform::pasteboard::Pasteboard& pasteboard)
    : view_(view), pasteboard_(pasteboard) {}

EditorSession& TimelineContextMenuCoordinator::session() const { return view_.session(); }

std::set<std::string> TimelineContextMenuCoordinator::expandLinked(const std::set<std::string>& clipIds) const {
    return expandByLinkGroups(clipIds, linkGroupIndex(session().activeTimeline().tracks));
}

bool TimelineContextMenuCoordinator::inSelectedRange(int64_t frame) const {
    const auto& range = session().selectedTimelineRange();
    if (!range) return false;
    const int64_t lo = std::min(range->startFrame, range->endFrame);
    const int64_t hi = std::max(range->startFrame, range->endFrame);
    return lo < hi && lo <= frame && frame < hi;
}

bool TimelineContextMenuCoordinator::canPaste() const { return session().canPasteCopiedClips(pasteboard_); }

std::unique_ptr<QMenu> TimelineContextMenuCoordinator::menuAt(const TimelineMath& geometry,
                                                              const TimelineMenuHitTests& hits, QPointF point) {
    const int64_t frame = geometry.frameUnder(point.x());
    const std::size_t lane = geometry.laneIndexAt(point.y());
    const bool rangeHit = inSelectedRange(frame);
    const auto hit = hits.clipHit(lane, point, geometry);
    const auto& tracks = session().activeTimeline().tracks;
    if (!hit) {
        const bool onTrackRow = lane < tracks.size() && lane < geometry.trackHeights.size() &&
                                geometry.laneTop(lane) <= point.y() && point.y() < geometry.laneBottom(lane);
        return emptyAreaMenu(static_cast<int64_t>(lane), onTrackRow, frame, rangeHit);
    }
    // The hit test answers for the timeline it was just given; anything else is a broken caller.
    assert(hit->trackIndex < tracks.size() && hit->clipIndex < tracks[hit->trackIndex].clips.size());
    if (hit->trackIndex >= tracks.size() || hit->clipIndex >= tracks[hit->trackIndex].clips.size()) return nullptr;
    const Clip clip = tracks[hit->trackIndex].clips[hit->clipIndex];

    const std::set<std::string> clickedWithPartners = expandLinked({clip.id});
    if (!session().selectedClipIds().contains(clip.id)) {
        session().selectedClipIds.set(clickedWithPartners);
        redrawTimeline();
    }
    auto menu = std::make_unique<QMenu>();
    const QRectF rect = geometry.clipRect(clip, static_cast<int64_t>(hit->trackIndex));
    appendGroup(clipPointItems(*menu, hits, clip, frame, point, rect), *menu);
    const bool single = session().selectedClipIds() == clickedWithPartners;
    appendGroup(selectionItems(*menu, clip, hit->trackIndex, frame), *menu);
    appendGroup(speedItems(*menu, clip), *menu);
    appendGroup(nestingItems(*menu, clip, single), *menu);
    appendGroup(replaceMediaItems(*menu, clip, single), *menu);
    if (rangeHit) appendGroup({clearRangeItem(*menu)}, *menu);
    if (menu->actions().isEmpty()) return nullptr;
    return menu;
}

QAction* TimelineContextMenuCoordinator::makeItem(QMenu& owner, const QString& title, const char* selector,
                                                  QVariant payload) {
    auto* item = new QAction(title, &owner);
    item->setProperty(kSelectorProperty, QByteArray(selector));
    item->setData(std::move(payload));
    connect(item, &QAction::triggered, this, [this, item] {
        perform(item->property(kSelectorProperty).toByteArray().toStdString(), item);
    });
    return item;
}

void TimelineContextMenuCoordinator::appendGroup(const QList<QAction*>& items, QMenu& menu) {
    if (items.isEmpty()) return;
    if (!menu.actions().isEmpty()) menu.addSeparator();
    menu.addActions(items);
}

QAction* TimelineContextMenuCoordinator::pasteItem(QMenu& owner, int64_t trackIndex, int64_t frame) {
    if (!canPaste()) return nullptr;
    return makeItem(owner, "Paste", "paste:",
                    QVariantMap{{"trackIndex", integerPayload(trackIndex)}, {"frame", integerPayload(frame)}});
}

QAction* TimelineContextMenuCoordinator::clearRangeItem(QMenu& owner) {
    return makeItem(owner, "Clear Selected Range", "clearTimelineRange:");
}

void TimelineContextMenuCoordinator::redrawTimeline() { view_.redrawAll(); }

bool TimelineContextMenuCoordinator::perform(std::string_view selector, const QAction* sender) {
    // Menus are built and picked on the main thread only.
    assert(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    for (const Entry& entry : kActions) {
        if (entry.selector != selector) continue;
        (this->*entry.action)(sender);
        return true;
    }
    return false;
}

void TimelineContextMenuCoordinator::paste(const QAction* sender) {
    auto payload = readDictionary(payloadOf(sender));
    if (!payload) return;
    auto trackIndex = integerAt(*payload, "trackIndex");
    auto frame = integerAt(*payload, "frame");
    if (!trackIndex || !frame) return;
    session().pasteCopiedClips(*trackIndex, *frame, pasteboard_);
    redrawTimeline();
}

void TimelineContextMenuCoordinator::clearTimelineRange(const QAction*) {
    session().setSelectedTimelineRange(std::nullopt);
    redrawTimeline();
}

}  // namespace klavora::editor
