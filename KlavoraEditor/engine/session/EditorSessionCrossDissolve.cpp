// The Add Cross Dissolve command: a dissolve at the start of the selected picture clips and at the
// cut to a picture clip that follows one without a gap; with nothing selected, at the cut under
// the playhead.

#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr int64_t kDefaultTransitionFrames = 15;

bool takesTransition(const Clip& clip) {
    return clip.mediaType != MediaKind::audio && clip.mediaType != MediaKind::text &&
           clip.mediaType != MediaKind::sequence;
}

// Gives the clip a cross dissolve, keeping the length of one it has (within the clip's length).
void setCrossDissolve(Clip& clip) {
    if (!takesTransition(clip)) return;
    const auto& existing = clip.incomingTransition;
    const int64_t start = existing ? existing->durationFrames : kDefaultTransitionFrames;
    Transition dissolve;
    dissolve.kind = TransitionKind::crossDissolve;
    dissolve.durationFrames = start < 1 ? 1 : std::min(start, std::max<int64_t>(clip.durationFrames, 1));
    if (existing && existing->kind == TransitionKind::crossDissolve) {
        for (const auto& [key, value] : existing->params)
            if (std::isfinite(value)) dissolve.params[key] = value;
    }
    clip.incomingTransition = dissolve;
}

}  // namespace

std::vector<std::string> EditorSession::crossDissolveTargetClipIds() const {
    std::vector<std::string> ids;
    auto add = [&ids](const std::string& id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    const auto& selected = selectedClipIds();
    const auto& tracks = activeTimeline().tracks;
    for (const Track& track : tracks) {
        if (track.type != MediaKind::video) continue;
        std::vector<Clip> clips = track.clips;
        std::stable_sort(clips.begin(), clips.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
        for (std::size_t i = 0; i < clips.size(); ++i) {
            if (!selected.count(clips[i].id) || !takesTransition(clips[i])) continue;
            add(clips[i].id);
            if (i + 1 < clips.size() && clips[i + 1].startFrame == clips[i].startFrame + clips[i].durationFrames &&
                takesTransition(clips[i + 1]))
                add(clips[i + 1].id);
        }
    }
    if (!ids.empty()) return ids;
    const int64_t playhead = playheadState().timelineFrame;
    for (const Track& track : tracks) {
        if (track.type != MediaKind::video) continue;
        for (const Clip& clip : track.clips)
            if (clip.startFrame == playhead && takesTransition(clip)) return {clip.id};
    }
    return {};
}

bool EditorSession::addCrossDissolve() {
    const auto ids = crossDissolveTargetClipIds();
    if (ids.empty()) return false;
    const auto& selected = selectedClipIds();
    if (std::none_of(ids.begin(), ids.end(), [&](const std::string& id) { return selected.count(id) > 0; })) {
        selectedClipIds.set(expandByLinkGroups(std::set<std::string>(ids.begin(), ids.end()),
                                               linkGroupIndex(activeTimeline().tracks)));
        selectedGap.set(std::nullopt);
        setSelectedTimelineRange(std::nullopt);
    }
    if (!ClipProperty::applyEdit(*this, ids, setCrossDissolve)) return false;
    setUndoActionName("Add Cross Dissolve");
    trackUsage("transitionPlaced", {{"kind", std::string(transitionKindString(TransitionKind::crossDissolve))}});
    return true;
}

}  // namespace klavora::editor
