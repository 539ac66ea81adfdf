// Edits of the active timeline whose undo covers only the tracks they touch, so that the cost of
// an edit and its undo step follows the size of a track, not of the project; and the ripple shifts
// the ripple workflows apply.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>

namespace klavora::editor {

namespace {

Track* findTrack(Timeline& timeline, const std::string& trackId) {
    auto it = std::find_if(timeline.tracks.begin(), timeline.tracks.end(),
                           [&](const Track& track) { return track.id == trackId; });
    return it == timeline.tracks.end() ? nullptr : &*it;
}

// Puts the saved tracks back and registers the opposite step under the same name.
void restoreTracks(EditorSession& session, std::vector<Track> saved, const std::string& actionName) {
    std::vector<Track> current;
    session.editTimelinesInPlace([&](std::vector<Timeline>&) {
        Timeline& timeline = session.activeTimeline();
        for (Track& track : saved) {
            Track* live = findTrack(timeline, track.id);
            if (!live) continue;  // the track is gone; nothing to put back
            current.push_back(std::move(*live));
            *live = std::move(track);
        }
    });
    session.registerTimelineUndo([current = std::move(current), actionName](EditingSession& target) mutable {
        restoreTracks(static_cast<EditorSession&>(target), std::move(current), actionName);
    });
    session.setUndoActionName(actionName);
    session.refreshPlaybackAfterEdit(true);
}

} // namespace

std::optional<ClipLocation> EditorSession::indexedClipLocation(const std::string& clipId) {
    const Timeline& timeline = activeTimeline();
    auto valid = [&](const ClipLocation& at) {
        return at.trackIndex < timeline.tracks.size() && at.clipIndex < timeline.tracks[at.trackIndex].clips.size() &&
               timeline.tracks[at.trackIndex].clips[at.clipIndex].id == clipId;
    };
    if (clipIndexTimelineId_ == timeline.id) {
        auto it = clipIndex_.find(clipId);
        if (it != clipIndex_.end() && valid(it->second)) return it->second;
    }
    // Stale or missing: index the active timeline again (first occurrence wins).
    clipIndex_.clear();
    clipIndexTimelineId_ = timeline.id;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        const auto& clips = timeline.tracks[t].clips;
        for (std::size_t c = 0; c < clips.size(); ++c) clipIndex_.emplace(clips[c].id, ClipLocation{t, c});
    }
    auto it = clipIndex_.find(clipId);
    if (it == clipIndex_.end()) return std::nullopt;
    return it->second;
}

bool EditorSession::applyTrackMutation(const std::set<std::string>& trackIds, const std::string& actionName,
                                       const std::function<void(std::vector<Track>&)>& mutation) {
    std::vector<Track> before;
    for (const Track& track : activeTimeline().tracks) {
        if (trackIds.count(track.id)) before.push_back(track);
    }
    // Work on copies of the touched tracks so that a failing mutation leaves the session untouched.
    std::vector<Track> after = before;
    mutation(after);
    if (after.size() != before.size()) throw std::logic_error("a track mutation may not add or remove tracks");
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].id != before[i].id) throw std::logic_error("a track mutation may not change track ids");
    }
    if (after == before) return false;
    editTimelinesInPlace([&](std::vector<Timeline>&) {
        Timeline& timeline = activeTimeline();
        for (Track& track : after) *findTrack(timeline, track.id) = std::move(track);
    });
    if (isUndoRegistrationEnabled()) {
        registerTimelineUndo([before = std::move(before), actionName](EditingSession& target) mutable {
            restoreTracks(static_cast<EditorSession&>(target), std::move(before), actionName);
        });
        setUndoActionName(actionName);
    }
    refreshPlaybackAfterEdit(true);
    return true;
}

void EditorSession::replaceActiveTimelineValidated(const Timeline& edited, const std::string& actionName) {
    ProjectFormat project;
    project.klavoraFormat = ProjectFormat::baseFormat;
    project.timelines = timelines;
    auto slot = std::find_if(project.timelines.begin(), project.timelines.end(),
                             [&](const Timeline& t) { return t.id == activeTimelineId; });
    if (slot == project.timelines.end()) throw OperationCancelled();  // the timeline is gone
    *slot = edited;
    project.activeTimelineId = activeTimelineId;
    project.openTimelineIds = openTimelineIds;
    ProjectFormat::validate(project);
    applyClipMutation(actionName, true, true, [&] {
        SessionChange change(*this, SessionProperty::timelines);
        activeTimeline() = edited;
        bumpRenderRevision();
        bumpProjectRevision();
    });
}

std::set<std::string> EdgeRipplePlan::resizedClipIds(const std::vector<Resize>& resizes) {
    std::set<std::string> ids;
    for (const Resize& resize : resizes) ids.insert(resize.clipId);
    return ids;
}

int64_t EditorSession::applyRippleShifts(const std::vector<RippleShift>& shifts) {
    int64_t applied = 0;
    for (const RippleShift& shift : shifts) {
        auto location = clipLocation(shift.clipId);
        if (!location) continue;
        editTimelinesInPlace([&](std::vector<Timeline>&) {
            activeTimeline().tracks[location->trackIndex].clips[location->clipIndex].startFrame = shift.newStartFrame;
        });
        ++applied;
    }
    return applied;
}

bool EditorSession::editClip(const std::string& clipId, const std::string& actionName,
                             const std::function<void(Clip&)>& edit) {
    auto location = indexedClipLocation(clipId);
    if (!location) return false;
    Timeline& timeline = activeTimeline();
    const Track& track = timeline.tracks[location->trackIndex];
    Clip changed = track.clips[location->clipIndex];
    edit(changed);
    if (changed == track.clips[location->clipIndex]) return false;
    changed.id = clipId;  // an edit keeps the clip's identity

    Track saved = track;
    editTimelinesInPlace([&](std::vector<Timeline>&) {
        activeTimeline().tracks[location->trackIndex].clips[location->clipIndex] = std::move(changed);
    });
    if (isUndoRegistrationEnabled()) {
        std::vector<Track> before;
        before.push_back(std::move(saved));
        registerTimelineUndo([before = std::move(before), actionName](EditingSession& target) mutable {
            restoreTracks(static_cast<EditorSession&>(target), std::move(before), actionName);
        });
        setUndoActionName(actionName);
    }
    refreshPlaybackAfterEdit(true);
    return true;
}

} // namespace klavora::editor
