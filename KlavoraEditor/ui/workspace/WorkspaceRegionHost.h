#pragma once
// The host of one workspace region: named "<region>Region", it shows the region's registered panes
// (tabs when there are several) or, without any, a line saying that view is not built yet. The
// stage without a registered pane shows the playback's current picture when the session has a
// playback service.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <QString>

class QWidget;

namespace klavora::editor {

class EditorSession;

QString workspaceRegionHostName(WorkspaceRegion region);  // the region's name and "Region": "drawerRegion", ...
QString notBuiltSentence(WorkspaceRegion region);
QWidget* makeWorkspaceRegionHost(EditorSession& session, WorkspaceRegion region, QWidget* parent);

}  // namespace klavora::editor
