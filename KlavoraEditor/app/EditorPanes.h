#pragma once
// The views of the editor that fill the project window's workspace, registered once at launch.

namespace klavora::editor {

void registerEditorPanes();

} // namespace klavora::editor
