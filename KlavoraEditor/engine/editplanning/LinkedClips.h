#pragma once
// Linked clips: picture and sound placed together share a link group id, so that cuts, moves and
// deletes treat them as one.

#include "KlavoraEditor/core/model/Track.h"

#include <map>
#include <string>
#include <vector>

namespace klavora::editor {

struct LinkGroupIndex {
    std::map<std::string, std::vector<std::string>> clipsByGroup;  // in track and clip order
    std::map<std::string, std::string> groupByClip;
};

LinkGroupIndex linkGroupIndex(const std::vector<Track>& tracks);
// The other clips of the clip's link group, in group order.
std::vector<std::string> linkedClipIds(const std::string& clipId, const LinkGroupIndex& index);

}  // namespace klavora::editor
