#pragma once
// Registers the terminal commands ("pty_open", "pty_write" ... "pty_stats") on the managed PtyManager.

#include "src/host/dispatch/command.h"

namespace klavora::pty {

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::pty
