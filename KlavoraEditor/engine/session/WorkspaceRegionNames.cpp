#include "KlavoraEditor/engine/session/WorkspaceRegionNames.h"

namespace klavora::editor {

std::string_view workspaceRegionName(WorkspaceRegion region) {
    switch (region) {
    case WorkspaceRegion::drawer: return "drawer";
    case WorkspaceRegion::stage: return "stage";
    case WorkspaceRegion::dock: return "dock";
    case WorkspaceRegion::sequence: break;
    }
    return "sequence";
}

std::optional<WorkspaceRegion> workspaceRegionNamed(std::string_view name) {
    for (WorkspaceRegion region : kAllWorkspaceRegions) {
        if (workspaceRegionName(region) == name) return region;
    }
    return std::nullopt;
}

} // namespace klavora::editor
