#pragma once
// Deleting frame ranges anchored on one track and closing the gaps: the anchor track and the tracks
// of linked partners lose the ranges, every other sync-locked track that is not ignored only moves
// its later clips earlier, or the whole delete is refused naming the track that cannot follow.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/Track.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

// Non-empty ranges sorted and merged where they overlap or touch.
std::vector<FrameRange> mergeFrameRanges(const std::vector<FrameRange>& ranges);
// Where each clip of the track lands once the merged ranges are closed up; only clips that move.
std::vector<RippleShift> rippleShifts(const std::vector<Clip>& clips, const std::vector<FrameRange>& merged);
// The refusal of a sync-locked track that cannot follow the shifts, or none.
std::optional<std::string> validateRippleShifts(const Track& track, const std::string& label,
                                                const std::vector<RippleShift>& shifts);
// "Delete Range" below two ranges, else "Delete <n> Ranges".
std::string deleteRangesActionName(std::size_t rangeCount);

// Removes the ranges as one undo step named `actionName` (or the default name); tracks whose ids
// are ignored neither lose content for being sync-locked nor move.
RippleRangeResult rippleDeleteRanges(EditorSession& session, std::size_t anchorTrack, const std::vector<FrameRange>& ranges,
                                     const std::set<std::string>& ignoredTrackIds,
                                     const std::optional<std::string>& actionName);

// Fills the session's ripple-delete hook with rippleDeleteRanges.
void installRangeRippleDelete(EditorSession& session);

}  // namespace klavora::editor
