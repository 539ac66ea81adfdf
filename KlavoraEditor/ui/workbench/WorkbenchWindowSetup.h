#pragma once
// Gives every project window its controller when the project document builds the window: the
// frame restored, divider holds and the application-wide watch installed, the system clipboard as
// its pasteboard.

#include <functional>

namespace klavora::editor {

class ProjectDocument;

// `becameActive` runs each time a project window becomes the active window, while its document lives.
void installWorkbenchWindows(std::function<void(ProjectDocument&)> becameActive);

}  // namespace klavora::editor
