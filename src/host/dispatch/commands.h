#pragma once
// The commands whose bodies live with the dispatcher itself (version, update-check counters ...).

#include "src/host/dispatch/command.h"

namespace klavora::dispatch {

void add_core_commands(CommandTable& table);

}  // namespace klavora::dispatch
