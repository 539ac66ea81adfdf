#pragma once
// The application's launch and end: takes the runtime lock (one editor per runtime folder),
// starts usage metrics, settles the visible or headless presentation, starts the control
// service and opens a launch project; at the end stops the service, withdraws runtime.json and
// releases both locks. SIGTERM and SIGINT end the editor the same orderly way.

#include "KlavoraEditor/server/runtime/EditorLaunch.h"

namespace klavora::editor::AppDelegate {

// False when the editor must not run (the runtime lock is held by another editor).
bool applicationDidFinishLaunching(const Arguments& arguments);
void applicationWillTerminate();
void installTerminationSignals();

}  // namespace klavora::editor::AppDelegate
