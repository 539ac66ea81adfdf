#pragma once
// Library items (effects, transitions, solid colours, titles) dragged onto the timeline: their text
// form on the drag pasteboard, the reader of that text, and where an item would land under the
// pointer. The payload and target values themselves live with the drop presentation, which the
// painters share. Main thread only; everything here is a plain value or a pure function.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/RipplePlans.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineDropPresentation.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

namespace TimelineLibraryDrop {

inline constexpr const char* kEffectPrefix = "klavora-effect://";
inline constexpr const char* kTransitionPrefix = "klavora-transition://";
inline constexpr const char* kTitlePrefix = "klavora-title://";
inline constexpr const char* kColorPrefix = "klavora-color://";
inline constexpr std::size_t kMaxColorNameLength = 100;
// How far from a clip start (points, either side) a transition still finds that cut.
inline constexpr double kCutReach = 24;

// The drag text of a payload; empty when a solid colour cannot be written.
std::string pasteboardString(const TimelineLibraryDragPayload& payload);
// The payload a drag text stands for, or none for anything else.
std::optional<TimelineLibraryDragPayload> parse(std::string_view text);

// Where the payload lands at `point` (surface coordinates) on `timeline`; none over no target.
std::optional<TimelineLibraryDropTarget> resolve(const TimelineLibraryDragPayload& payload, const Timeline& timeline,
                                                 const TimelineMath& geometry, QPointF point);

// The row whose band (bottom edge included) holds y; none in a gap, the ruler or below the lanes.
std::optional<std::size_t> libraryDropTrackIndex(const TimelineMath& geometry, double y);
struct TrackClips {
    std::size_t trackIndex = 0;
    const std::vector<Clip>* clips = nullptr;
};
std::optional<TrackClips> libraryDropTrackClips(const TimelineMath& geometry, const Timeline& timeline, double y);
// Clips (sorted by start) whose start x is at or left of x, and strictly left of x.
std::size_t clipsStartingAtOrBefore(const TimelineMath& geometry, const std::vector<Clip>& clips, double x);
std::size_t clipsStartingBefore(const TimelineMath& geometry, const std::vector<Clip>& clips, double x);
// The picture clip whose start lies nearest x within the reach; the earlier one on a tie.
const Clip* nearestCutClip(const TimelineMath& geometry, const std::vector<Clip>& clips, double x);

// Where a drop starts for a candidate frame: frame 0 on a timeline without clips, else the
// candidate raised to 0.
int64_t dropStartFrame(int64_t candidate, const Timeline& timeline);

// The text without white space and line breaks at either end.
std::string trimmed(std::string_view text);

// Solid colours and titles dropped from the library last four seconds (at least one frame).
int64_t libraryClipFrames(const Timeline& timeline);
// The picture lane a title dropped at `cursor` goes to: the picture side's lane for it, or a new
// lane above that one when its track holds something over [frame, frame + length).
LaneDropTarget titleLane(LaneDropTarget cursor, const Timeline& timeline, int64_t frame, int64_t length);

}  // namespace TimelineLibraryDrop

// The library item over the surface and where it would land; empty while none is dragged in.
struct TimelineLibraryDropSession {
    std::optional<TimelineLibraryDragPayload> payload;
    std::optional<TimelineLibraryDropTarget> target;

    // Stores both; true when that changed the session.
    bool update(const TimelineLibraryDragPayload& newPayload, const std::optional<TimelineLibraryDropTarget>& newTarget);
    // Empties the session; true when it held anything.
    bool clear();
    bool operator==(const TimelineLibraryDropSession&) const = default;
};

}  // namespace klavora::editor
