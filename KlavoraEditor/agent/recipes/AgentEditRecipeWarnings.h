#pragma once
// Warnings of a recipe that do not stop it: new pictures put on a new top track over titles that sit
// on the tracks below, which they may hide.

#include "KlavoraEditor/core/model/Timeline.h"

#include <map>
#include <string>
#include <vector>

namespace klavora::editor {

// One warning per action whose new pictures cover titles, in action order. `createdBy` maps the id of
// each clip a placing action made to that action's index.
std::vector<std::string> hiddenTitleWarnings(const Timeline& result, const Timeline& previous,
                                             const std::map<std::string, std::size_t>& createdBy);

}  // namespace klavora::editor
