#pragma once

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/persistence/package/SequenceSurfaceState.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// The timelines of a project with the active and open timelines and the view states.
struct ProjectSequenceBook {
    std::vector<Timeline> timelines;
    std::string activeTimelineId;
    std::vector<std::string> openTimelineIds;
    std::map<std::string, SequenceSurfaceState> viewStates;

    // None without timelines. The active id falls back to the first timeline; open ids keep only
    // known timelines, in order, with the active id appended when missing.
    static std::optional<ProjectSequenceBook> make(std::vector<Timeline> timelines,
                                                   const std::optional<std::string>& activeTimelineId,
                                                   const std::optional<std::vector<std::string>>& openTimelineIds,
                                                   const std::optional<std::map<std::string, SequenceSurfaceState>>& viewStates);
};

}  // namespace klavora::editor
