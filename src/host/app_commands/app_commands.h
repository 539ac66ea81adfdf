#pragma once
// The application's command table: every command whose body is built, gathered from the modules
// that own them. Klavora and klavora-invoke serve the same table.

#include "src/host/dispatch/command.h"

#include <memory>

namespace klavora::app_commands {

std::shared_ptr<const dispatch::CommandTable> application_commands();

}  // namespace klavora::app_commands
