// The active timeline and the project's set of timelines: writing the active timeline, clip
// lookups, switching timelines with their view states, tabs, and renaming, duplicating and deleting
// timelines as undoable edits of the set. The set's rules live in TimelineBook; the session takes
// its book, lets it plan, and adopts the parts that changed.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/persistence/store/TimelineBook.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr double kDefaultZoomScale = 3.0;

bool holdsTimeline(const std::vector<Timeline>& timelines, const std::string& id) {
    return std::any_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; });
}

bool isOpen(const std::vector<std::string>& openIds, const std::string& id) {
    return std::find(openIds.begin(), openIds.end(), id) != openIds.end();
}

// The zoom at which a timeline of `endFrame` frames fills the visible width with some room.
double fittingZoom(double visibleWidth, int64_t endFrame) {
    const double usable = visibleWidth - 100;
    if (!(usable > 0)) return 0.1;
    return std::clamp(usable / (static_cast<double>(endFrame) * 1.2), 0.00005, 80.0);
}

void restoreDeletedTimeline(EditorSession& session, const TimelineBook::RemovedTimeline& removed,
                            const TimelineBook::DeletionPlan& plan) {
    ProjectSequenceBook book = session.sequenceBook();
    if (!removed.restore(book)) return;  // a timeline with that id exists again
    const bool openChanged = removed.openIndex.has_value();
    session.adoptSequenceBook(book, {.timelines = true, .openIds = openChanged, .viewStates = true});
    const std::string id = removed.timeline.id;
    if (plan.wasActive) {
        session.activateTimeline(id);
    } else if (TimelineBook::compositionIncludes(id, session.activeTimeline().id, session.timelines)) {
        session.refreshPlaybackAfterEdit(false);
    }
    if (auto manager = session.undoManager.lock()) {
        manager->registerUndo(&session, [&session, id] { session.deleteTimeline(id); });
    }
}

} // namespace

// ---- The active timeline ----

void EditorSession::setActiveTimeline(Timeline timeline) {
    const std::string newId = timeline.id;
    std::size_t position = 0;
    auto byId = [&](const std::string& id) {
        return std::find_if(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; });
    };
    if (auto it = byId(newId); it != timelines.end()) {
        position = static_cast<std::size_t>(it - timelines.begin());
    } else if (auto active = byId(activeTimelineId); active != timelines.end()) {
        position = static_cast<std::size_t>(active - timelines.begin());
    }
    const std::string oldId = timelines[position].id;
    editTimelinesInPlace([&](std::vector<Timeline>& list) { list[position] = std::move(timeline); });
    if (oldId != newId) {
        auto open = openTimelineIds;
        std::replace(open.begin(), open.end(), oldId, newId);
        assignOpenTimelineIds(std::move(open));
    }
    assignActiveTimelineId(newId);
    if (!isOpen(openTimelineIds, newId)) {
        auto open = openTimelineIds;
        open.push_back(newId);
        assignOpenTimelineIds(std::move(open));
    }
}

void EditorSession::editActiveTimeline(const std::function<void(Timeline&)>& edit) {
    editTimelinesInPlace([&](std::vector<Timeline>& list) {
        Timeline& active = list[activeTimelineIndex()];
        const std::string id = active.id;
        edit(active);
        active.id = id;  // the tabs and the active id refer to it
    });
}

std::optional<Clip> EditorSession::clip(const std::string& clipId) const {
    if (const Clip* found = findClip(clipId)) return *found;
    return std::nullopt;
}

void EditorSession::appendClip(Clip clip, std::size_t trackIndex) {
    editActiveTimeline([&](Timeline& timeline) { timeline.tracks.at(trackIndex).clips.push_back(std::move(clip)); });
    editActiveTimeline([&](Timeline& timeline) {
        auto& clips = timeline.tracks[trackIndex].clips;
        std::stable_sort(clips.begin(), clips.end(),
                         [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
    });
}

void EditorSession::removeClipFromActiveTimeline(const std::string& clipId) {
    const std::size_t trackCount = activeTimeline().tracks.size();
    for (std::size_t t = 0; t < trackCount; ++t) {
        editActiveTimeline([&](Timeline& timeline) {
            std::erase_if(timeline.tracks[t].clips, [&](const Clip& c) { return c.id == clipId; });
        });
    }
    if (pendingReplacements().count(clipId)) {
        auto pending = pendingReplacements();
        pending.erase(clipId);
        pendingReplacements.set(std::move(pending));
    }
}

// ---- The timeline set ----

void EditorSession::adoptSequenceBook(const ProjectSequenceBook& book, SequenceBookParts parts) {
    if (parts.timelines) assignTimelines(book.timelines);
    if (parts.activeId) assignActiveTimelineId(book.activeTimelineId);
    if (parts.openIds) assignOpenTimelineIds(book.openTimelineIds);
    if (parts.viewStates) liveViewStates = book.viewStates;
}

void EditorSession::activateTimeline(const std::string& timelineId) {
    auto plan = TimelineBook::planActivation(sequenceBook(), timelineId);
    if (!plan) return;

    // An unfinished drag goes back to where it began before the timeline changes under it.
    if (preDragTimeline) {
        setActiveTimeline(*preDragTimeline);
    } else {
        for (const auto& [clipId, before] : dragBefore) {
            if (auto location = clipLocation(clipId)) writeClipAt(*location, before);
        }
    }
    liveViewStates[plan->previousId] = SequenceSurfaceState{currentFrame(), zoomScale(), timelineScrollOffsetX};
    if (isPlaying()) setPlaybackState(PlaybackStateChange::pause);

    selectedClipIds.set({});
    selectedGap.set(std::nullopt);
    setSelectedTimelineRange(std::nullopt);
    pendingSwapClipId.set(std::nullopt);
    if (!dragBefore.empty()) {
        SessionChange change(*this, SessionProperty::dragBefore);
        dragBefore.clear();
    }
    preDragTimeline.reset();

    assignActiveTimelineId(timelineId);
    if (plan->opensTab) {
        auto open = openTimelineIds;
        open.push_back(timelineId);
        assignOpenTimelineIds(std::move(open));
    }
    bumpRenderRevision();
    restoreViewState();
    refreshPlaybackAfterEdit(false);
    seekFromSkimmer(currentFrame(), SeekStyle::precise);
}

void EditorSession::restoreViewState() {
    SequenceSurfaceState state{0, kDefaultZoomScale, 0};
    auto saved = liveViewStates.find(activeTimelineId);
    const bool found = saved != liveViewStates.end();
    if (found) state = saved->second;
    restoredSavedViewState.set(found);
    zoomScale.set(state.zoomScale);
    const int64_t end = timelineEndFrame(activeTimeline().tracks);
    if (!found && end > 0 && timelineVisibleWidth() > 0) zoomScale.set(fittingZoom(timelineVisibleWidth(), end));
    setCurrentFrame(std::clamp<int64_t>(state.playheadFrame, 0, std::max<int64_t>(end, 0)));
    timelineScrollRestoreX.set(state.scrollOffsetX);
}

void EditorSession::applyActiveTimelineView() { restoreViewState(); }

void EditorSession::closeTimelineTab(const std::string& timelineId) {
    auto plan = TimelineBook::planTabClose(sequenceBook(), timelineId);
    if (!plan) return;
    if (plan->activateFirst) activateTimeline(*plan->activateFirst);
    if (openTimelineIds.size() < 2 || !isOpen(openTimelineIds, timelineId)) return;
    auto open = openTimelineIds;
    std::erase(open, timelineId);
    assignOpenTimelineIds(std::move(open));
    if (playbackEngine) playbackEngine->forgetComposition(timelineId);
}

void EditorSession::closeOtherTimelineTabs(const std::string& timelineId) {
    auto plan = TimelineBook::planCloseOtherTabs(sequenceBook(), timelineId);
    if (!plan) return;
    if (plan->activate) activateTimeline(*plan->activate);
    if (activeTimelineId != timelineId || !isOpen(openTimelineIds, timelineId)) return;
    if (playbackEngine) {
        for (const std::string& closed : plan->closedIds) playbackEngine->forgetComposition(closed);
    }
    assignOpenTimelineIds({timelineId});
}

void EditorSession::registerActivatingTimelineUndo(std::function<void(EditorSession&)> action) {
    auto manager = undoManager.lock();
    if (!manager) return;
    const std::string noted = activeTimelineId;
    manager->registerUndo(this, [this, noted, action = std::move(action)] {
        if (activeTimelineId != noted && holdsTimeline(timelines, noted)) activateTimeline(noted);
        action(*this);
    });
}

void EditorSession::repairMissingTimelineFolders() {
    if (!mediaManifest) return;  // without a readable library every folder would look missing
    std::set<std::string> folderIds;
    for (const LibraryFolder& folder : libraryFolders()) folderIds.insert(folder.id);
    ProjectSequenceBook book = sequenceBook();
    const auto repairs = TimelineBook::repairFolders(book, folderIds);
    for (const auto& repair : repairs) {
        EditorLog::error("package", "timeline " + repair.timelineId + " referenced missing folder " +
                                        repair.missingFolderId + "; moved to root");
    }
    if (!repairs.empty()) adoptSequenceBook(book, {.timelines = true});
}

void EditorSession::repairFolderReferences() { repairMissingTimelineFolders(); }

// ---- Renaming, duplicating and deleting ----

void EditorSession::renameTimeline(const std::string& timelineId, const std::string& name) {
    ProjectSequenceBook book = sequenceBook();
    auto rename = TimelineBook::renameTimeline(book, timelineId, name);
    if (!rename) return;
    adoptSequenceBook(book, {.timelines = true});
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, id = rename->timelineId, old = rename->oldName] { renameTimeline(id, old); });
        manager->setActionName("Rename Timeline");
    }
}

std::optional<std::string> EditorSession::duplicateTimeline(const std::string& timelineId, bool activate) {
    ProjectSequenceBook book = sequenceBook();
    const std::string newId = makeUuidString();
    auto insertion = TimelineBook::duplicateTimeline(book, timelineId, newId, currentFrame(), zoomScale(),
                                                     timelineScrollOffsetX);
    if (!insertion) return std::nullopt;
    adoptSequenceBook(book, {.timelines = true, .viewStates = true});
    registerTimelineSetUndo(newId, "Duplicate Timeline");
    if (activate) activateTimeline(newId);
    return newId;
}

void EditorSession::registerTimelineSetUndo(const std::string& timelineId, const std::string& actionName) {
    auto manager = undoManager.lock();
    if (!manager) return;
    manager->registerUndo(this, [this, timelineId] { deleteTimeline(timelineId); });
    manager->setActionName(actionName);
}

void EditorSession::deleteTimeline(const std::string& timelineId) {
    const auto decision = TimelineBook::deletionDecision(sequenceBook(), timelineId);
    if (std::holds_alternative<TimelineBook::Missing>(decision)) return;
    if (std::holds_alternative<TimelineBook::RefusedLastTimeline>(decision)) {
        setMediaPanelToast(LibraryToast{LibraryToast::Kind::warning, kLastTimelineNotice});
        return;
    }
    const auto plan = std::get<TimelineBook::DeletionPlan>(decision);
    if (plan.fallbackTimelineId) activateTimeline(*plan.fallbackTimelineId);

    ProjectSequenceBook book = sequenceBook();
    auto removed = TimelineBook::removeTimeline(book, timelineId);
    if (!removed) return;
    adoptSequenceBook(book, {.timelines = true, .openIds = plan.openIndex.has_value(), .viewStates = true});
    if (selectedTimelineIds().count(timelineId)) {
        auto selected = selectedTimelineIds();
        selected.erase(timelineId);
        selectedTimelineIds.set(std::move(selected));
    }
    if (playbackEngine) playbackEngine->forgetComposition(timelineId);
    forgetTimelinePoster(timelineId);
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, removed = *removed, plan] { restoreDeletedTimeline(*this, removed, plan); });
        manager->setActionName("Remove Timeline");
    }
    if (plan.invalidatesActiveComposition) refreshPlaybackAfterEdit(false);
}

} // namespace klavora::editor
