#pragma once
// What the audio tools (voice cleaning, beat detection, music ducking) share: the audio clips a
// selection stands for (a video brings its linked audio; nested timelines are refused; at most 100
// clips), the music clip's ducking automation (linear ramps down before speech and up after it) and
// the stretch of source a clip plays. Pure; refusals are ClipDerivationError.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

// The audio clips the selection stands for, in timeline order, each once.
std::vector<Clip> audioToolTargets(const Timeline& timeline, const std::set<std::string>& selection);

// The music clip with volume keys that lower it by `reductionDB` while speech is heard.
Clip duckedMusicClip(const Clip& music, const std::vector<FrameRange>& speechRanges, std::int64_t fps,
                     bool replaceAutomation, double reductionDB, double attackSeconds, double releaseSeconds);

// [lower, upper) seconds of source the clip plays.
std::pair<double, double> sourceSecondsRange(const Clip& clip, std::int64_t fps);

}  // namespace klavora::editor
