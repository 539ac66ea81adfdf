#pragma once
// The editor commands the user interface calls: start, show, hide, status and stop the managed
// editor, create and open projects, the capability, the project library, the usage spool and the
// check for running exports.

#include "src/host/dispatch/command.h"

namespace klavora::editor {

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::editor
