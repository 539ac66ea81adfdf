#pragma once
// Blading clips of the active timeline at cut points, linked partners with them.

#include "KlavoraEditor/core/model/EditingSession.h"

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::editor {

struct CutPoint {
    std::size_t trackIndex = 0;
    std::int64_t frame = 0;
    bool operator==(const CutPoint&) const = default;
};

// "Blade", or "Blade at <n> Points".
std::string bladeActionName(std::size_t cutCount);

// Works through the points in order, each on the pieces the earlier ones made: the first clip of
// the track whose interior holds the frame is split together with its linked partners, and the
// right halves of a split group share a new link group. One clip mutation named `actionName`.
// Returns the ids of the right halves.
std::vector<std::string> bladeClips(EditingSession& session, const std::vector<CutPoint>& points,
                                    const std::string& actionName);

}  // namespace klavora::editor
