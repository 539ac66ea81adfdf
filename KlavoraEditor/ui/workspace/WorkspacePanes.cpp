#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"

#include <map>

namespace klavora::editor {
namespace {

struct Registry {
    std::map<WorkspaceRegion, std::vector<WorkspacePane>> panes;
    std::vector<PaneFactory> overlays;
    std::map<WorkspaceSheet, PaneFactory> sheets;
    StageEyedropper eyedropper;
};

Registry& registry() {
    static Registry shared;
    return shared;
}

}  // namespace

void addWorkspacePane(WorkspaceRegion region, QString title, PaneFactory factory) {
    if (factory) registry().panes[region].push_back({std::move(title), std::move(factory)});
}

void addWorkspaceOverlay(PaneFactory factory) {
    if (factory) registry().overlays.push_back(std::move(factory));
}

void addWorkspaceSheet(WorkspaceSheet sheet, PaneFactory factory) { registry().sheets[sheet] = std::move(factory); }

std::vector<WorkspacePane> workspacePanes(WorkspaceRegion region) {
    auto found = registry().panes.find(region);
    return found == registry().panes.end() ? std::vector<WorkspacePane>{} : found->second;
}

std::vector<PaneFactory> workspaceOverlays() { return registry().overlays; }

void setStageEyedropper(StageEyedropper eyedropper) { registry().eyedropper = std::move(eyedropper); }

const StageEyedropper& stageEyedropper() { return registry().eyedropper; }

PaneFactory workspaceSheet(WorkspaceSheet sheet) {
    auto found = registry().sheets.find(sheet);
    return found == registry().sheets.end() ? PaneFactory{} : found->second;
}

}  // namespace klavora::editor
