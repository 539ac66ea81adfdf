#include "KlavoraEditor/engine/editplanning/LinkedClips.h"

namespace klavora::editor {

LinkGroupIndex linkGroupIndex(const std::vector<Track>& tracks) {
    LinkGroupIndex index;
    for (const auto& track : tracks)
        for (const auto& clip : track.clips) {
            if (!clip.linkGroupId) continue;
            index.clipsByGroup[*clip.linkGroupId].push_back(clip.id);
            index.groupByClip[clip.id] = *clip.linkGroupId;
        }
    return index;
}

std::vector<std::string> linkedClipIds(const std::string& clipId, const LinkGroupIndex& index) {
    auto group = index.groupByClip.find(clipId);
    if (group == index.groupByClip.end()) return {};
    std::vector<std::string> out;
    for (const auto& id : index.clipsByGroup.at(group->second))
        if (id != clipId) out.push_back(id);
    return out;
}

}  // namespace klavora::editor
