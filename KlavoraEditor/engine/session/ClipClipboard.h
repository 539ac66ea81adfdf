#pragma once
// What the session keeps of copied clips: each clip with its time relative to the earliest copied
// clip and the lane (source track) it came from, relative to the topmost copied lane; and how those
// lanes map onto the tracks of the timeline a paste aims at.

#include "KlavoraEditor/core/model/Track.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

// One per source track; every clip copied from that track shares it.
struct ClipboardLaneOrigin {
    int64_t offset = 0;  // the source track's index minus the topmost copied track's
    std::string id;      // the source track's id
    MediaKind kind = MediaKind::video;
};

struct CopiedClip {
    Clip clip;
    int64_t frameOffset = 0;  // start minus the earliest copied start
    std::shared_ptr<ClipboardLaneOrigin> lane;
    bool operator==(const CopiedClip&) const = default;  // lanes compare by identity
};

// A clip of that kind may sit on a track of that type: equal kinds, or neither is audio.
bool mediaKindFitsTrack(MediaKind clipKind, MediaKind trackKind);

struct PasteTrackMapping {
    std::vector<Track> tracks;                          // with the tracks the lanes needed
    std::map<std::string, std::string> trackIdByLane;  // lane id -> destination track id
};

// Maps every copied lane onto a track of `tracks` with the topmost lane aimed at `targetIndex`,
// keeping the lanes' order, sound among the sound tracks and pictures above them, and inserting a
// track where none fits. None when the clips cannot be pasted there.
std::optional<PasteTrackMapping> pasteTrackMapping(const std::vector<Track>& tracks,
                                                   const std::vector<CopiedClip>& copied, int64_t targetIndex);

} // namespace klavora::editor
