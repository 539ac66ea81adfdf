#pragma once
// Which clips a derivation changes and how: the clips a reverse takes (with the sound linked to
// their pictures), each clip pointed at its reversed copy with its source range mirrored, the sound
// that follows a picture, and a clip turned into a still of one of its frames.

#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

// The clips to reverse in timeline order; refuses an empty choice and clips that are not plain
// video or sound. With `includeLinkedAudio` the sound cut like each picture comes along.
std::vector<Clip> planReverse(const Timeline& timeline, const std::set<std::string>& clipIds, bool includeLinkedAudio);
// For each linked sound clip of the plan, its picture; refuses pairs cut differently.
std::map<std::string, Clip> pairLinkedReverse(const std::vector<Clip>& planned, bool includeLinkedAudio);
// The clip (same id and place) playing the reversed copy of `sourceFrames` frames, the part it shows
// mirrored within the copy.
Clip reversedClip(const Clip& clip, const std::string& reversedAssetId, int64_t sourceFrames, bool hasPicturePartner);
// The sound clips of the timeline linked to the clip and cut exactly like it.
std::set<std::string> linkedAudioCompanionIds(const Clip& clip, const Timeline& timeline);
// The clip showing an image instead: no trims, speed 1, no link group, timed settings fitted.
Clip stillImageClip(const Clip& clip, const std::string& assetId);

} // namespace klavora::editor
