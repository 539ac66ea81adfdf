#pragma once
// Rippling edge trims: a request to move one edge of a clip becomes a plan (the trimmed clip and,
// when asked, its linked partners change length; every later clip on their tracks and on
// sync-locked tracks moves by as much) without changing anything; applying the plan writes it. A
// sync-locked track without room limits a shortening. The caller makes the application one undo
// step; applying registers nothing itself.

#include "KlavoraEditor/core/model/Track.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class EditorSession;

// None when the delta is 0, the clip is not on the active timeline, or nothing may change.
std::optional<EdgeRipplePlan> planEdgeRipple(const EditorSession& session, const std::string& clipId,
                                             bool trailingEdge, int64_t deltaFrames, bool propagateToLinked);
void applyEdgeRipple(EditorSession& session, const EdgeRipplePlan& plan, bool trailingEdge);

// The clips of one track at or after `frame` (the excluded ones aside) moved by `length`, in track order.
std::vector<RippleShift> insertShifts(const std::vector<Clip>& clips, int64_t frame, int64_t length,
                                      const std::set<std::string>& excludedIds);
// What a ripple trim moves: on a track holding an anchor clip everything after the first one's end,
// on other sync-locked tracks everything from the edit frame.
std::vector<RippleShift> trimRippleShifts(const std::vector<Track>& tracks, const std::set<std::string>& anchorIds,
                                          int64_t editFrame, int64_t delta);
// How far later clips may be pulled earlier: limited by the emptiest sync-locked track without an
// anchor clip; the frame that blocked it, when one did.
std::pair<int64_t, std::optional<int64_t>> clampPullDelta(int64_t delta, const std::vector<Track>& tracks,
                                                          const std::set<std::string>& anchorIds, int64_t editFrame);

}  // namespace klavora::editor
