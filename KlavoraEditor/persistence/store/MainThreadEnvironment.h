#pragma once
// Where the store's work runs: background work, the main thread, and delayed main-thread work.
// The Qt form uses the global thread pool and the Qt main thread's event loop; tests run
// everything at once or queue it themselves.

#include <chrono>
#include <functional>

namespace klavora::editor {

struct MainThreadEnvironment {
    using Task = std::function<void()>;

    std::function<void(Task)> runInBackground;
    std::function<void(Task)> runOnMain;
    std::function<void(std::chrono::milliseconds, Task)> runOnMainAfter;

    static MainThreadEnvironment qt();
    // Everything at once on the calling thread; delayed work is handed to `delayed`.
    static MainThreadEnvironment immediate(std::function<void(std::chrono::milliseconds, Task)> delayed);
};

}  // namespace klavora::editor
