#include "KlavoraEditor/engine/editplanning/nest/TimelineFreshIdentities.h"

#include "KlavoraEditor/core/model/Uuid.h"

namespace klavora::editor {

std::optional<std::string> remapGroupId(const std::optional<std::string>& groupId,
                                        std::map<std::string, std::string>& replacements) {
    if (!groupId) return std::nullopt;
    auto it = replacements.find(*groupId);
    if (it != replacements.end()) return it->second;
    const std::string fresh = makeUuidString();
    replacements.emplace(*groupId, fresh);
    return fresh;
}

Timeline withFreshIdentities(Timeline timeline) {
    std::map<std::string, std::string> groups;
    for (SequenceCue& marker : timeline.markers) marker.id = makeUuidString();
    for (Track& track : timeline.tracks) {
        track.id = makeUuidString();
        for (Clip& clip : track.clips) {
            clip.id = makeUuidString();
            clip.linkGroupId = remapGroupId(clip.linkGroupId, groups);
            clip.captionGroupId = remapGroupId(clip.captionGroupId, groups);
        }
    }
    return timeline;
}

} // namespace klavora::editor
