#pragma once
// What nesting selected clips takes from the timeline: one lane per track holding some of them,
// the earliest start and the span; and the helpers of building and breaking nests.

#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct NestSelectionPlan {
    struct Lane {
        int64_t trackIndex = 0;
        MediaKind type = MediaKind::video;
        std::vector<Clip> clips;  // in track order
    };
    std::vector<Lane> lanes;  // in track order
    int64_t start = 0;
    int64_t duration = 0;
};

// None when none of the clips is on the timeline.
std::optional<NestSelectionPlan> nestPlan(const std::set<std::string>& clipIds, const Timeline& timeline);
// The prefix and the smallest number from `first` on that names no timeline.
std::string nextTimelineName(int64_t first, const std::vector<Timeline>& timelines, const std::string& prefix);
// New ids for markers, tracks and clips; link and caption groups renamed together.
void renewTimelineIdentifiers(Timeline& timeline);
// One list per shown track of that kind of the nested timeline: its clips inside the window the nest
// clip shows, cut to it and moved to where the nest clip plays them.
std::vector<std::vector<Clip>> nestedLanesForClip(const Clip& nest, const Timeline& nested, MediaKind kind);

} // namespace klavora::editor
