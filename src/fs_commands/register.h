#pragma once
// Registers the file commands that are built so far in a command table.

#include "src/dispatch/command.h"

namespace klavora::fs_commands {

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::fs_commands
