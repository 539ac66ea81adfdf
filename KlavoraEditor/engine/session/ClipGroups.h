#pragma once
// Link groups and caption groups of clips as the clip operations use them, and the counted words of
// their action names.

#include "KlavoraEditor/core/model/Track.h"
#include "KlavoraEditor/engine/editplanning/nest/TimelineFreshIdentities.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct LinkGroupIndex {
    std::map<std::string, std::vector<std::string>> clipsByGroup;  // tracks in order, clips in order
    std::map<std::string, std::string> groupByClip;
};

LinkGroupIndex linkGroupIndex(const std::vector<Track>& tracks);
// The other clips of the clip's link group, in group order; empty without a group.
std::vector<std::string> linkedPartnerIds(const std::string& clipId, const LinkGroupIndex& index);
// The set plus every clip sharing a link group with one of them.
std::set<std::string> expandByLinkGroups(const std::set<std::string>& clipIds, const LinkGroupIndex& index);

// "Clip" for 1, "3 Clips" for 3, "Clips" for 0 or less.
std::string countedNoun(int64_t count, const std::string& singular, const std::optional<std::string>& plural = std::nullopt);
// "Blade" below 2 points, else "Blade at <n> Points".
std::string bladeActionName(int64_t points);

} // namespace klavora::editor
