#pragma once
// What nesting takes from a timeline before it changes anything: the selected clips lane by lane,
// and the child timeline built from them. Both are pure; the parent is never changed.

#include "KlavoraEditor/core/model/Timeline.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct NestSelectionSnapshot {
    struct Lane {
        int64_t index = 0;  // of the track in the parent
        MediaKind type = MediaKind::video;
        std::vector<Clip> clips;  // complete, in track order
    };
    std::vector<Lane> lanes;  // one per track holding selected clips, in track order
    int64_t start = 0;        // the earliest selected start
    int64_t duration = 0;     // the latest selected end minus `start`

    // None for an empty set, or when no id names a clip of the parent (unknown ids are ignored).
    static std::optional<NestSelectionSnapshot> snapshot(const std::set<std::string>& clipIds, const Timeline& parent);

    // A new timeline with the parent's format, one sync-locked track per lane holding the lane's clips
    // moved back by `start` (gaps kept), every id fresh and groups kept together under new ids, and
    // audio crossfades that lost their outgoing sound reconciled against the parent.
    static Timeline childTimeline(const std::string& name, const Timeline& parent, const std::vector<Lane>& lanes,
                                  int64_t start);
};

} // namespace klavora::editor
