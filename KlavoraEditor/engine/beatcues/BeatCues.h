#pragma once
// Beat times in seconds of a clip's source media turned into timeline frames (through the clip's
// trim, speed and speed ramp) and into markers named "Beat 1", "Beat 2", ... on its timeline.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/SequenceCue.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace klavora::editor::BeatCues {

// The timeline frame at which a source moment plays in the clip; none when it does not play there.
std::optional<int64_t> timelineFrame(double sourceSeconds, const Clip& clip, int64_t fps);

// The timeline's markers with one new marker per beat that lands inside the clip on a free frame,
// numbered in the order given; throws CueIssue when the list breaks the marker rules.
std::vector<SequenceCue> cues(const std::vector<double>& beatSeconds, const Clip& clip, const Timeline& timeline);

}  // namespace klavora::editor::BeatCues
