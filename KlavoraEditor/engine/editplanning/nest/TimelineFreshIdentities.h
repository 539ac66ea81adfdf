#pragma once
// New identities for a timeline copied out of another one, so that the two share no id.

#include "KlavoraEditor/core/model/Timeline.h"

#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

// A group id through a shared map of replacements: none stays none, a known id maps to its entry,
// any other gets a fresh id that the map records.
std::optional<std::string> remapGroupId(const std::optional<std::string>& groupId,
                                        std::map<std::string, std::string>& replacements);

// New ids for the timeline's markers, tracks and clips; link and caption groups are renamed through
// one map, so clips grouped before stay grouped. The timeline's own id is kept.
Timeline withFreshIdentities(Timeline timeline);

} // namespace klavora::editor
