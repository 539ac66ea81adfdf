#include "KlavoraEditor/engine/session/ClipGroups.h"

namespace klavora::editor {

LinkGroupIndex linkGroupIndex(const std::vector<Track>& tracks) {
    LinkGroupIndex index;
    for (const Track& track : tracks) {
        for (const Clip& clip : track.clips) {
            if (!clip.linkGroupId) continue;
            index.clipsByGroup[*clip.linkGroupId].push_back(clip.id);
            index.groupByClip.emplace(clip.id, *clip.linkGroupId);
        }
    }
    return index;
}

std::vector<std::string> linkedPartnerIds(const std::string& clipId, const LinkGroupIndex& index) {
    std::vector<std::string> partners;
    auto group = index.groupByClip.find(clipId);
    if (group == index.groupByClip.end()) return partners;
    auto members = index.clipsByGroup.find(group->second);
    if (members == index.clipsByGroup.end()) return partners;
    for (const std::string& id : members->second) {
        if (id != clipId) partners.push_back(id);
    }
    return partners;
}

std::set<std::string> expandByLinkGroups(const std::set<std::string>& clipIds, const LinkGroupIndex& index) {
    std::set<std::string> expanded = clipIds;
    for (const std::string& id : clipIds) {
        for (const std::string& partner : linkedPartnerIds(id, index)) expanded.insert(partner);
    }
    return expanded;
}

std::string countedNoun(int64_t count, const std::string& singular, const std::optional<std::string>& plural) {
    const std::string many = plural.value_or(singular + "s");
    if (count == 1) return singular;
    if (count > 1) return std::to_string(count) + " " + many;
    return many;
}

std::string bladeActionName(int64_t points) {
    return points < 2 ? std::string("Blade") : "Blade at " + std::to_string(points) + " Points";
}

} // namespace klavora::editor
