#pragma once
// What fills the project window's workspace: the views of other parts of the editor register here
// at start-up (before the first project window opens) and the workspace builds them for each
// window. A region shows its registered panes (as tabs when there are several); a region without
// any says that its view is not built yet. Overlays lie over the whole workspace and show or hide
// themselves (for example while a session flag asks for them); sheets are shown over the window
// while their session flag is true. Main thread only.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace klavora::editor {

class EditorSession;

using PaneFactory = std::function<QWidget*(EditorSession&, QWidget* parent)>;

void addWorkspacePane(WorkspaceRegion region, QString title, PaneFactory factory);
void addWorkspaceOverlay(PaneFactory factory);

// The session flags that raise a sheet over the workspace; the flag goes back to false when the
// sheet closes. A sheet view closes itself by closing its window (QWidget::window()->close()).
enum class WorkspaceSheet { revisions, shotTakes, sequenceCues, voiceover };
void addWorkspaceSheet(WorkspaceSheet sheet, PaneFactory factory);

struct WorkspacePane {
    QString title;
    PaneFactory factory;
};
// What has been registered, in registration order.
std::vector<WorkspacePane> workspacePanes(WorkspaceRegion region);
std::vector<PaneFactory> workspaceOverlays();
PaneFactory workspaceSheet(WorkspaceSheet sheet);  // empty when none is registered

// The stage picture's click while a key colour is being sampled: (x, y) are fractions across the
// frame from its top left; answers whether a colour was picked.
using StageEyedropper = std::function<bool(EditorSession&, double x, double y)>;
void setStageEyedropper(StageEyedropper eyedropper);
const StageEyedropper& stageEyedropper();

}  // namespace klavora::editor
