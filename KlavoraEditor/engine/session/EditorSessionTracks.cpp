// Edits of the tracks of the active timeline: adding and moving tracks inside their zone (visual
// tracks above the first audio track, audio tracks from it on), the mute, hide and sync-lock
// switches, row heights, removing tracks with their clips, and pruning empty tracks, at once or
// deferred to the end of an edit recipe.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

// Limits a row height; a value that is not a number becomes the largest height.
double limitedHeight(double height) { return std::fmax(std::fmin(height, Track::kMaxLaneHeight), Track::kMinLaneHeight); }

std::optional<std::size_t> trackIndexOf(const Timeline& timeline, const std::string& trackId) {
    for (std::size_t i = 0; i < timeline.tracks.size(); ++i) {
        if (timeline.tracks[i].id == trackId) return i;
    }
    return std::nullopt;
}

bool& flagOf(Track& track, EditorSession::TrackFlag flag) {
    switch (flag) {
    case EditorSession::TrackFlag::muted: return track.muted;
    case EditorSession::TrackFlag::hidden: return track.hidden;
    case EditorSession::TrackFlag::syncLocked: break;
    }
    return track.syncLocked;
}

// Undo registration switched off while a whole-timeline body runs, restored on every exit.
class SwapScope {
public:
    explicit SwapScope(EditorSession& session) : session_(session), manager_(session.undoManager.lock()) {
        if (manager_) manager_->disableUndoRegistration();
        ++session_.timelineSwapDepth;
    }
    ~SwapScope() {
        --session_.timelineSwapDepth;
        if (manager_) manager_->enableUndoRegistration();
    }
    SwapScope(const SwapScope&) = delete;
    SwapScope& operator=(const SwapScope&) = delete;

private:
    EditorSession& session_;
    std::shared_ptr<platform::foundation::UndoManager> manager_;
};

void registerSwap(EditorSession& session, const Timeline& before, const Timeline& after, const std::string& actionName) {
    session.registerActivatingTimelineUndo([before, after, actionName](EditorSession& target) {
        target.swapActiveTimeline(before, after, actionName);
    });
    session.setUndoActionName(actionName);
}

} // namespace

void EditorSession::swapActiveTimeline(const Timeline& restore, const Timeline& current, const std::string& actionName) {
    setActiveTimeline(restore);
    refreshPlaybackAfterEdit(true);
    registerSwap(*this, current, restore, actionName);
}

EditorSession::TrackZoneBounds EditorSession::trackZoneBounds() const {
    const auto& tracks = activeTimeline().tracks;
    auto firstAudio = std::find_if(tracks.begin(), tracks.end(), [](const Track& t) { return t.type == MediaKind::audio; });
    return {tracks.size(), static_cast<std::size_t>(firstAudio - tracks.begin())};
}

std::optional<std::size_t> EditorSession::freeAudioTrack(int64_t startFrame, int64_t durationFrames) const {
    int64_t end = 0;
    if (__builtin_add_overflow(startFrame, durationFrames, &end)) return std::nullopt;
    const auto bounds = trackZoneBounds();
    const auto& tracks = activeTimeline().tracks;
    for (std::size_t i = bounds.boundary; i < bounds.count; ++i) {
        const Track& track = tracks[i];
        if (track.clips.empty() && tracksHeldForPruning.count(track.id)) continue;
        const bool free = std::none_of(track.clips.begin(), track.clips.end(), [&](const Clip& c) {
            return c.startFrame < end && c.startFrame + c.durationFrames > startFrame;
        });
        if (free) return i;
    }
    return std::nullopt;
}

std::size_t EditorSession::addTrack(MediaKind kind, int64_t proposedIndex) {
    const auto bounds = trackZoneBounds();
    auto index = static_cast<std::size_t>(std::clamp<int64_t>(proposedIndex, 0, static_cast<int64_t>(bounds.count)));
    index = kind == MediaKind::audio ? std::max(index, bounds.boundary) : std::min(index, bounds.boundary);

    Track track;
    track.id = makeUuidString();
    track.type = kind;
    track.displayHeight = Track::defaultDisplayHeight(kind);

    const Timeline before = activeTimeline();
    {
        const std::vector<Timeline> all = timelines;
        SwapScope scope(*this);
        insertTrack(std::move(track), index);
        if (timelineSwapDepth == 1) {
            if (auto corrected = reconcileAudioCrossfades(all, timelines)) {
                editTimelinesInPlace([&](std::vector<Timeline>& list) { list = std::move(*corrected); });
            }
        }
    }
    if (activeTimeline() == before || !isUndoRegistrationEnabled()) return index;
    registerSwap(*this, before, activeTimeline(), "Add Track");
    refreshPlaybackAfterEdit(true);
    return index;
}

void EditorSession::insertTrack(Track track, std::size_t index) {
    editActiveTimeline([&](Timeline& timeline) {
        auto at = std::min(index, timeline.tracks.size());
        timeline.tracks.insert(timeline.tracks.begin() + static_cast<std::ptrdiff_t>(at), std::move(track));
    });
}

std::optional<std::size_t> EditorSession::trackDestinationIndex(const std::string& trackId, int64_t proposedIndex) const {
    auto current = trackIndexOf(activeTimeline(), trackId);
    if (!current) return std::nullopt;
    const auto bounds = trackZoneBounds();
    const bool audio = activeTimeline().tracks[*current].type == MediaKind::audio;
    const auto low = static_cast<int64_t>(audio ? bounds.boundary : 0);
    const int64_t high = audio ? static_cast<int64_t>(bounds.count) - 1 : static_cast<int64_t>(bounds.boundary) - 1;
    if (high < low) return 0;
    return static_cast<std::size_t>(std::max(low, std::min(proposedIndex, high)));
}

void EditorSession::moveTrack(const std::string& trackId, int64_t proposedIndex) {
    auto current = trackIndexOf(activeTimeline(), trackId);
    if (!current) return;
    auto destination = trackDestinationIndex(trackId, proposedIndex);
    if (!destination || *destination == *current) return;
    Track moving = activeTimeline().tracks[*current];
    editActiveTimeline([&](Timeline& timeline) {
        timeline.tracks.erase(timeline.tracks.begin() + static_cast<std::ptrdiff_t>(*current));
    });
    insertTrack(std::move(moving), *destination);
}

void EditorSession::registerTrackReorderUndo(const Timeline& before) {
    if (before == activeTimeline()) return;
    registerSwap(*this, before, activeTimeline(), "Reorder Track");
    refreshPlaybackAfterEdit(true);
}

void EditorSession::toggleTrackMuted(int64_t trackIndex) {
    const auto& tracks = activeTimeline().tracks;
    if (trackIndex < 0 || trackIndex >= static_cast<int64_t>(tracks.size())) return;
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    setTrackFlag(track.id, TrackFlag::muted, !track.muted, track.muted ? "Unmute Track" : "Mute Track");
}

void EditorSession::toggleTrackHidden(int64_t trackIndex) {
    const auto& tracks = activeTimeline().tracks;
    if (trackIndex < 0 || trackIndex >= static_cast<int64_t>(tracks.size())) return;
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    setTrackFlag(track.id, TrackFlag::hidden, !track.hidden, track.hidden ? "Show Track" : "Hide Track");
}

void EditorSession::toggleTrackSyncLock(int64_t trackIndex) {
    const auto& tracks = activeTimeline().tracks;
    if (trackIndex < 0 || trackIndex >= static_cast<int64_t>(tracks.size())) return;
    const Track& track = tracks[static_cast<std::size_t>(trackIndex)];
    setTrackFlag(track.id, TrackFlag::syncLocked, !track.syncLocked,
                 track.syncLocked ? "Unlock Track Sync" : "Sync Lock Track");
}

void EditorSession::setTrackFlag(const std::string& trackId, TrackFlag flag, bool value, const std::string& actionName) {
    auto index = trackIndexOf(activeTimeline(), trackId);
    if (!index) return;
    const bool previous = flagOf(activeTimeline().tracks[*index], flag);
    editActiveTimeline([&](Timeline& timeline) { flagOf(timeline.tracks[*index], flag) = value; });
    registerActivatingTimelineUndo([trackId, flag, previous, actionName](EditorSession& target) {
        target.setTrackFlag(trackId, flag, previous, actionName);
    });
    setUndoActionName(actionName);
    refreshPlaybackAfterEdit(true);
}

void EditorSession::setTrackHeight(int64_t trackIndex, double height) {
    const auto& tracks = activeTimeline().tracks;
    if (trackIndex < 0 || trackIndex >= static_cast<int64_t>(tracks.size())) return;
    const auto index = static_cast<std::size_t>(trackIndex);
    const std::string trackId = tracks[index].id;
    const double previous = tracks[index].displayHeight;
    editActiveTimeline([&](Timeline& timeline) { timeline.tracks[index].displayHeight = limitedHeight(height); });
    registerActivatingTimelineUndo([trackId, previous](EditorSession& target) { target.setTrackHeight(trackId, previous); });
    setUndoActionName("Resize Track");
}

void EditorSession::setTrackHeight(const std::string& trackId, double height) {
    if (auto index = trackIndexOf(activeTimeline(), trackId)) setTrackHeight(static_cast<int64_t>(*index), height);
}

void EditorSession::setTrackHeights(const std::vector<std::pair<std::string, double>>& heights,
                                    const std::string& actionName) {
    std::vector<std::pair<std::string, double>> previous;
    for (const Track& track : activeTimeline().tracks) previous.emplace_back(track.id, track.displayHeight);
    bool changed = false;
    for (const auto& [trackId, height] : heights) {
        auto index = trackIndexOf(activeTimeline(), trackId);
        if (!index) continue;
        const double limited = limitedHeight(height);
        if (limited == activeTimeline().tracks[*index].displayHeight) continue;
        editActiveTimeline([&](Timeline& timeline) { timeline.tracks[*index].displayHeight = limited; });
        changed = true;
    }
    if (!changed) return;
    registerActivatingTimelineUndo([previous, actionName](EditorSession& target) {
        target.setTrackHeights(previous, actionName);
    });
    setUndoActionName(actionName);
    refreshPlaybackAfterEdit(true);
}

double EditorSession::trackHeightScale() const {
    const auto& tracks = activeTimeline().tracks;
    if (tracks.empty()) return 1.0;
    double sum = 0;
    for (const Track& track : tracks) sum += track.displayHeight / Track::defaultDisplayHeight(track.type);
    return sum / static_cast<double>(tracks.size());
}

void EditorSession::setTrackHeightScale(double scale) {
    std::vector<std::pair<std::string, double>> heights;
    for (const Track& track : activeTimeline().tracks) {
        heights.emplace_back(track.id, std::round(scale * Track::defaultDisplayHeight(track.type)));
    }
    setTrackHeights(heights, "Clip Height");
}

void EditorSession::removeTracks(const std::vector<std::string>& trackIds) {
    const std::set<std::string> ids(trackIds.begin(), trackIds.end());
    std::set<std::string> clipIds;
    bool any = false;
    for (const Track& track : activeTimeline().tracks) {
        if (!ids.count(track.id)) continue;
        any = true;
        for (const Clip& c : track.clips) clipIds.insert(c.id);
    }
    if (!any) return;
    applyClipMutation(ids.size() == 1 ? "Remove Track" : "Remove Tracks", true, false, [&] {
        editActiveTimeline([&](Timeline& timeline) {
            std::erase_if(timeline.tracks, [&](const Track& t) { return ids.count(t.id) > 0; });
        });
    });
    if (clipIds.empty()) return;
    auto selection = selectedClipIds();
    for (const std::string& id : clipIds) selection.erase(id);
    selectedClipIds.set(std::move(selection));
}

void EditorSession::pruneEmptyTracks() {
    if (defersTrackPruning) {
        for (const Track& track : activeTimeline().tracks) {
            if (track.clips.empty()) tracksHeldForPruning.insert(track.id);
        }
        return;
    }
    editActiveTimeline([](Timeline& timeline) {
        std::erase_if(timeline.tracks, [](const Track& t) { return t.clips.empty(); });
    });
}

void EditorSession::releaseHeldTracksWithClips() {
    if (tracksHeldForPruning.empty()) return;
    for (const Track& track : activeTimeline().tracks) {
        if (!track.clips.empty()) tracksHeldForPruning.erase(track.id);
    }
}

void EditorSession::finishDeferredTrackPruning() {
    defersTrackPruning = false;
    if (!tracksHeldForPruning.empty()) {
        editActiveTimeline([&](Timeline& timeline) {
            std::erase_if(timeline.tracks,
                          [&](const Track& t) { return t.clips.empty() && tracksHeldForPruning.count(t.id) > 0; });
        });
    }
    tracksHeldForPruning.clear();
}

} // namespace klavora::editor
