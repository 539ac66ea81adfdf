#pragma once
// The string forms of the workspace regions, which are their identities outside the session.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <array>
#include <optional>
#include <string_view>

namespace klavora::editor {

// In display order: drawer, stage, dock, sequence.
inline constexpr std::array<WorkspaceRegion, 4> kAllWorkspaceRegions = {
    WorkspaceRegion::drawer, WorkspaceRegion::stage, WorkspaceRegion::dock, WorkspaceRegion::sequence};

std::string_view workspaceRegionName(WorkspaceRegion region);
// Exactly the four names; anything else is no region.
std::optional<WorkspaceRegion> workspaceRegionNamed(std::string_view name);

} // namespace klavora::editor
