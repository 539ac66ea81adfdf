// A screen recording composed (or updated) by an agent lands as one undo step: the new timeline set,
// the recording's timeline active and open. Undo and redo tell the recording inspector.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>

namespace klavora::editor {

void EditorSession::postRecordingCompositionDidChange(const std::string& timelineId) {
    const auto observers = recordingCompositionObservers;  // an observer may add another
    for (const auto& observer : observers) {
        if (observer) observer(timelineId);
    }
}

void EditorSession::commitRecordingTimelines(const std::vector<Timeline>& next, const std::string& timelineId,
                                             const std::string& actionName) {
    RecordingTimelineState current{timelines, activeTimelineId, openTimelineIds};
    std::vector<std::string> open = openTimelineIds;
    if (std::find(open.begin(), open.end(), timelineId) == open.end()) open.push_back(timelineId);
    if (next == timelines && activeTimelineId == timelineId && open == openTimelineIds) return;
    auto manager = undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    applyRecordingTimelines({next, timelineId, std::move(open)}, std::move(current), actionName, false);
    if (manager) manager->endUndoGrouping();
}

void EditorSession::applyRecordingTimelines(const RecordingTimelineState& target, RecordingTimelineState back,
                                            const std::string& actionName, bool notify) {
    const bool activeExistsNow = std::any_of(timelines.begin(), timelines.end(),
                                             [&](const Timeline& t) { return t.id == target.activeTimelineId; });
    // Switch first when the timeline is there already, else after the new set is in place, so the
    // active id always names a timeline.
    if (activeExistsNow) activateTimeline(target.activeTimelineId);
    if (target.timelines != timelines) assignTimelines(target.timelines);
    if (!activeExistsNow) activateTimeline(target.activeTimelineId);

    std::vector<std::string> open;
    for (const std::string& id : target.openTimelineIds) {
        if (std::any_of(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; })) open.push_back(id);
    }
    if (std::find(open.begin(), open.end(), activeTimelineId) == open.end()) open.push_back(activeTimelineId);
    if (open != openTimelineIds) assignOpenTimelineIds(std::move(open));

    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, back, target, actionName] {
            applyRecordingTimelines(back, target, actionName, true);
        });
        manager->setActionName(actionName);
    }
    refreshPlaybackAfterEdit(true);
    if (notify) postRecordingCompositionDidChange(target.activeTimelineId);
}

} // namespace klavora::editor
