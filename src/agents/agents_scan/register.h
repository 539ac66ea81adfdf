#pragma once
// `list_local_agents` and `list_local_skills`.

#include "src/host/dispatch/command.h"

namespace klavora::agents_scan {

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::agents_scan
