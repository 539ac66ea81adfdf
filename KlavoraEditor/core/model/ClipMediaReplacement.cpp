#include "KlavoraEditor/core/model/ClipMediaReplacement.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor::ClipProperty {

std::set<std::string> linkedMediaGroup(const std::string& clipId, const Timeline& timeline) {
    std::set<std::string> group{clipId};
    auto location = clipLocationInTimeline(clipId, timeline);
    if (!location) return group;
    const Clip& clip = timeline.tracks[location->trackIndex].clips[location->clipIndex];
    if (!clip.linkGroupId) return group;
    for (const Track& track : timeline.tracks) {
        for (const Clip& other : track.clips) {
            if (other.linkGroupId == clip.linkGroupId && other.mediaRef == clip.mediaRef) group.insert(other.id);
        }
    }
    return group;
}

std::map<std::string, int64_t> relativeTrimStarts(const EditingSession& session, const std::set<std::string>& clipIds) {
    std::map<std::string, int64_t> starts;
    for (const std::string& id : clipIds) {
        if (const Clip* clip = session.findClip(id)) starts[id] = clip->trimStartFrame;
    }
    if (starts.empty()) return starts;
    const int64_t smallest =
        std::min_element(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->second;
    for (auto& [id, start] : starts) start -= smallest;
    return starts;
}

void replaceMedia(EditingSession& session, const std::set<std::string>& clipIds, bool resetTrim,
                  const std::map<std::string, int64_t>& relativeTrims, std::optional<int64_t> newMediaFrames,
                  const std::string& newMediaRef) {
    for (const std::string& id : clipIds) {
        auto location = session.clipLocation(id);
        if (!location) continue;
        Clip clip = session.activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
        if (resetTrim) {
            auto relative = relativeTrims.find(id);
            clip.trimStartFrame = std::max<int64_t>(0, relative == relativeTrims.end() ? 0 : relative->second);
            clip.trimEndFrame = 0;
        }
        if (newMediaFrames && clip.mediaType != MediaKind::image) {
            const auto used = static_cast<int64_t>(std::llround(static_cast<double>(clip.durationFrames) * clip.speed));
            clip.trimEndFrame = std::max<int64_t>(0, *newMediaFrames - clip.trimStartFrame - used);
        }
        clip.mediaRef = newMediaRef;
        clip.solidColorHex.reset();
        clip.solidColorName.reset();
        clip.solidColorWidth.reset();
        clip.solidColorHeight.reset();
        session.writeClipAt(*location, clip);
    }
}

} // namespace klavora::editor::ClipProperty
