// Selection commands over the active timeline: select all, clear, select forward, and the clip a
// forward selection starts from.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <tuple>

namespace klavora::editor {

void EditorSession::settleSelection() {
    selectedGap.set(std::nullopt);
    setSelectedTimelineRange(std::nullopt);
    if (!selectedClipIds().empty()) revealInspector(InspectorDestination::automatic);
}

void EditorSession::selectAllClips() {
    std::set<std::string> ids;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) ids.insert(clip.id);
    }
    selectedClipIds.set(std::move(ids));
    settleSelection();
}

void EditorSession::clearSelection() {
    // Announced even when already empty: views use it as a "deselect" request.
    selectedClipIds.edit([](std::set<std::string>& ids) { ids.clear(); });
    selectedGap.set(std::nullopt);
    setSelectedTimelineRange(std::nullopt);
}

bool EditorSession::hasSelection() const {
    return !selectedClipIds().empty() || selectedGap().has_value() || selectedTimelineRange().has_value();
}

void EditorSession::selectClipsForward(const std::string& clipId, bool allTracks) {
    auto location = clipLocation(clipId);
    if (!location) return;
    const Timeline& timeline = activeTimeline();
    const int64_t threshold = timeline.tracks[location->trackIndex].clips[location->clipIndex].startFrame;
    std::set<std::string> ids;
    std::set<std::string> groups;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        if (!allTracks && t != location->trackIndex) continue;
        for (const Clip& clip : timeline.tracks[t].clips) {
            if (clip.startFrame < threshold) continue;
            ids.insert(clip.id);
            if (clip.linkGroupId) groups.insert(*clip.linkGroupId);
        }
    }
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (clip.linkGroupId && groups.count(*clip.linkGroupId)) ids.insert(clip.id);
        }
    }
    selectedClipIds.set(std::move(ids));
    settleSelection();
}

std::optional<std::string> EditorSession::primarySelectedClipId() const {
    const auto& selected = selectedClipIds();
    std::optional<std::tuple<int64_t, std::size_t, std::string>> best;
    const auto& tracks = activeTimeline().tracks;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        for (const Clip& clip : tracks[t].clips) {
            if (!selected.count(clip.id)) continue;
            auto candidate = std::make_tuple(clip.startFrame, t, clip.id);
            if (!best || std::tie(std::get<0>(candidate), std::get<1>(candidate)) <
                             std::tie(std::get<0>(*best), std::get<1>(*best)))
                best = candidate;
        }
    }
    if (!best) return std::nullopt;
    return std::get<2>(*best);
}

} // namespace klavora::editor
