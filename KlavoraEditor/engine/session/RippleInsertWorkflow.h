#pragma once
// Ripple insert of library media: new clips go in at a frame and everything after that frame moves
// later by the inserted length, on the target track and on every sync-locked track, so nothing is
// overwritten and sync holds. Also the preview of such an insert that the timeline draws while
// media is dragged over it. Main thread only.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

class EditorSession;

namespace RippleInsertWorkflow {

inline constexpr const char* kActionName = "Insert Clips";
inline constexpr const char* kNoRoomMessage = "The timeline has no room left to insert here.";

// Moves of the clips (track order) that start at or after `frame`, by `length`; excluded ids stay.
std::vector<RippleShift> insertShifts(const std::vector<Clip>& clips, int64_t frame, int64_t length,
                                      const std::set<std::string>& excludedIds = {});
// Whether `length` frames fit in at `frame` with every later clip of the tracks still ending by the
// supported timeline end.
bool insertFits(const std::vector<Track>& tracks, const std::vector<std::size_t>& trackIndices, int64_t frame,
                int64_t length);
// The frames the assets take at the active timeline's rate (segments in seconds by asset id).
int64_t insertedLength(const EditorSession& session, const LaneAssets& assets,
                       const std::map<std::string, std::pair<double, double>>& segments);

// Inserts the assets on the track as one undo step "Insert Clips"; a refusal is reported
// (reportRippleRefusal) and nothing changes. `audioTrackIndex` takes the linked sound of video
// with audio when it is one of the tracks that move; else the sound goes to a free audio track.
// The new clips' ids, none when nothing was inserted.
std::vector<std::string> rippleInsertAssets(EditorSession& session, const LaneAssets& assets, int64_t trackIndex,
                                            int64_t frame,
                                            const std::map<std::string, std::pair<double, double>>& segments,
                                            std::optional<int64_t> audioTrackIndex = std::nullopt);

// What a ripple insert of the plan at `frame` would open and move; none when nothing.
std::optional<InsertRipplePreview> insertRipplePreview(const LaneDropPlan& plan,
                                                       std::optional<LaneDropTarget> audioTarget,
                                                       const std::vector<Track>& tracks, int64_t frame);

}  // namespace RippleInsertWorkflow
}  // namespace klavora::editor
