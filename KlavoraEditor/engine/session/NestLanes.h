#pragma once
// The helpers of naming nests and breaking them apart.

#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::editor {

// The prefix and the smallest number from `first` on that names no timeline.
std::string nextTimelineName(int64_t first, const std::vector<Timeline>& timelines, const std::string& prefix);
// One list per shown track of that kind of the nested timeline: its clips inside the window the nest
// clip shows, cut to it and moved to where the nest clip plays them.
std::vector<std::vector<Clip>> nestedLanesForClip(const Clip& nest, const Timeline& nested, MediaKind kind);

} // namespace klavora::editor
