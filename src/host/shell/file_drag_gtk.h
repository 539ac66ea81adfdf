#pragma once
// The native source of file drags out of the web views, on GTK: the window of the web view that
// asked is the drag source, the files travel as a URI list, and the pointer over the page is
// followed while the drag runs.

#include "src/desktop/file_drag/file_drag.h"

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace klavora::shell {

// `window_for` gives the top-level window holding the web view `label` (null when none).
std::shared_ptr<file_drag::DragShell> make_gtk_drag_shell(std::function<GtkWidget*(const std::string&)> window_for);

}  // namespace klavora::shell
