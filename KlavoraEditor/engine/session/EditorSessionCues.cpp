// Timeline markers with undo, the sorted and reachable marker lists, and the loop range.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr const char* kBadNewName = "Name the marker with 1 to 80 characters on one line.";
constexpr const char* kBadUpdate = "Choose an existing marker and a name of 1 to 80 characters.";
constexpr const char* kMissingMarker = "That marker no longer exists.";
constexpr const char* kTimelineGone = "The marker's timeline is no longer open.";

// The trimmed name, or none when it is empty, too long or not on one line.
std::optional<std::string> checkedName(const std::string& name) {
    std::string trimmed = trimWhitespaceAndNewlines(name);
    if (trimmed.empty() || userPerceivedLength(trimmed) > SequenceCue::kMaxNameLength) return std::nullopt;
    if (containsControlCharacter(trimmed) || containsLineBreak(trimmed)) return std::nullopt;
    return trimmed;
}

Timeline* findTimeline(std::vector<Timeline>& timelines, const std::string& id) {
    auto it = std::find_if(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == id; });
    return it == timelines.end() ? nullptr : &*it;
}

} // namespace

void EditorSession::sortMarkers(std::vector<SequenceCue>& markers) {
    std::sort(markers.begin(), markers.end(), [](const SequenceCue& a, const SequenceCue& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.id < b.id;
    });
}

std::string EditorSession::editMarker(std::optional<int64_t> frame, const std::string& name,
                                      const std::string& actionName) {
    auto trimmed = checkedName(name);
    if (!trimmed) throw CueIssue(kBadNewName);
    SequenceCue marker{makeUuidString(), frame.value_or(playheadState().timelineFrame), *trimmed};
    std::vector<SequenceCue> markers = activeTimeline().markers;
    markers.push_back(marker);
    applyMarkers(std::move(markers), activeTimeline().id, actionName);
    return marker.id;
}

void EditorSession::updateMarker(const std::string& markerId, int64_t frame, const std::string& name,
                                 const std::optional<std::string>& timelineId, const std::string& actionName) {
    const std::string id = timelineId.value_or(activeTimelineId);
    Timeline* timeline = findTimeline(timelines, id);
    auto trimmed = checkedName(name);
    if (!timeline || !trimmed) throw CueIssue(kBadUpdate);
    std::vector<SequenceCue> markers = timeline->markers;
    auto it = std::find_if(markers.begin(), markers.end(), [&](const SequenceCue& m) { return m.id == markerId; });
    if (it == markers.end()) throw CueIssue(kBadUpdate);
    it->frame = frame;
    it->name = *trimmed;
    applyMarkers(std::move(markers), id, actionName);
}

void EditorSession::removeMarker(const std::string& markerId, const std::optional<std::string>& timelineId,
                                 const std::string& actionName) {
    const std::string id = timelineId.value_or(activeTimelineId);
    Timeline* timeline = findTimeline(timelines, id);
    if (!timeline) throw CueIssue(kMissingMarker);
    std::vector<SequenceCue> markers = timeline->markers;
    if (std::erase_if(markers, [&](const SequenceCue& m) { return m.id == markerId; }) == 0)
        throw CueIssue(kMissingMarker);
    applyMarkers(std::move(markers), id, actionName);
}

void EditorSession::applyMarkers(std::vector<SequenceCue> markers, const std::string& timelineId,
                                 const std::string& actionName) {
    SequenceCue::validate(markers);
    Timeline* timeline = findTimeline(timelines, timelineId);
    if (!timeline) throw CueIssue(kTimelineGone);
    if (timeline->markers == markers) return;

    auto manager = undoManager.lock();
    if (manager) manager->beginUndoGrouping();
    std::vector<SequenceCue> previous = timeline->markers;
    editTimelinesInPlace([&](std::vector<Timeline>& all) { findTimeline(all, timelineId)->markers = std::move(markers); });
    minimumProjectFormat = std::max(minimumProjectFormat, kMarkerFormat);
    if (manager) {
        manager->registerUndo(this, [this, previous = std::move(previous), timelineId, actionName] {
            applyMarkers(previous, timelineId, actionName);
        });
        manager->setActionName(actionName);
    }
    if (onCheckpointWanted) onCheckpointWanted();
    if (manager) manager->endUndoGrouping();
}

void EditorSession::addMarkerAtPlayhead() {
    try {
        editMarker(std::nullopt, "Marker", "Add Marker");
        markerEditError.set(std::nullopt);
    } catch (const CueIssue& issue) {
        markerEditError.set(issue.message());
        showMarkersDialog.set(true);
    }
}

std::vector<SequenceCue> EditorSession::sortedMarkers() const {
    std::vector<SequenceCue> markers = activeTimeline().markers;
    sortMarkers(markers);
    return markers;
}

std::vector<SequenceCue> EditorSession::reachableMarkers() const {
    std::vector<SequenceCue> markers = sortedMarkers();
    const int64_t end = timelineEndFrame(activeTimeline().tracks);
    std::erase_if(markers, [&](const SequenceCue& m) { return m.frame < 0 || m.frame > end; });
    return markers;
}

std::optional<SequenceCue> EditorSession::reachableMarker(const std::string& markerId,
                                                          const std::string& timelineId) const {
    if (timelineId != activeTimelineId) return std::nullopt;
    for (const SequenceCue& marker : reachableMarkers()) {
        if (marker.id == markerId) return marker;
    }
    return std::nullopt;
}

void EditorSession::jumpToPreviousMarker() {
    const int64_t playhead = playheadState().timelineFrame;
    std::optional<int64_t> target;
    for (const SequenceCue& marker : reachableMarkers()) {
        if (marker.frame < playhead) target = marker.frame;
    }
    if (target) seekFromSkimmer(*target);
}

void EditorSession::jumpToNextMarker() {
    const int64_t playhead = playheadState().timelineFrame;
    for (const SequenceCue& marker : reachableMarkers()) {
        if (marker.frame > playhead) {
            seekFromSkimmer(marker.frame);
            return;
        }
    }
}

std::optional<FrameRange> EditorSession::loopRange() const {
    const bool previewingTimeline = !activePreviewTab().has_value();
    if (previewingTimeline && isVoiceoverCapturingInto(activeTimeline().id)) return std::nullopt;
    std::optional<FrameRange> selection;
    if (previewingTimeline && selectedTimelineRange()) {
        const auto& range = *selectedTimelineRange();
        const int64_t lo = std::min(range.startFrame, range.endFrame);
        const int64_t hi = std::max(range.startFrame, range.endFrame);
        if (lo < hi) selection = FrameRange{lo, hi};
    }
    const int64_t length = activePreviewFrameCount();
    if (!loopPlaybackEnabled() || length < 1) return std::nullopt;
    if (selection) {
        const int64_t start = std::max<int64_t>(selection->start, 0);
        const int64_t end = std::min(selection->end, length);
        if (start < end) return FrameRange{start, end};
    }
    return FrameRange{0, length};
}

} // namespace klavora::editor
