#pragma once
// Registers the clipboard command in a command table.

#include "src/host/dispatch/command.h"

namespace klavora::clipboard_commands {

// `clipboard_write_text` ("text").
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::clipboard_commands
