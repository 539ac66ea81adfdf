#pragma once

namespace klavora::app {

// The main application from entry to exit: prepares folders, logging and stored data in a fixed
// order, builds the shell and runs its event loop. Returns the process's exit status; a failing
// start-up step ends the process with status 101 after printing its label.
int run();

}  // namespace klavora::app
