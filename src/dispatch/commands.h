#pragma once
// The application's command table: every command whose body is built, registered under its name.

#include "src/dispatch/command.h"

#include <memory>

namespace klavora::dispatch {

std::shared_ptr<const CommandTable> application_commands();

}  // namespace klavora::dispatch
