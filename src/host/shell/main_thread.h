#pragma once
// Work handed to the thread that runs the GTK main loop.

#include <functional>

namespace klavora::shell {

// Runs `fn` on the main loop's thread (at once when already there, otherwise queued).
void on_main_thread(std::function<void()> fn);

}  // namespace klavora::shell
