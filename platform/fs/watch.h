#pragma once
// File watching on inotify with debouncing: changes are gathered per path and handed over in
// batches once a path has been quiet for the debounce window. Folders watched recursively pick up
// subfolders created later.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::fs {

class DebouncedWatcher {
public:
    // Called on the watcher's own thread with the settled paths (each once), or with error texts
    // (for instance when the kernel's event queue overflowed).
    using PathsHandler = std::function<void(std::vector<std::string> paths)>;
    using ErrorsHandler = std::function<void(std::vector<std::string> errors)>;

    // Throws std::system_error when inotify is not available.
    DebouncedWatcher(std::chrono::milliseconds window, PathsHandler on_paths, ErrorsHandler on_errors = {});
    // Stops the delivery thread and drops every watch.
    ~DebouncedWatcher();
    DebouncedWatcher(const DebouncedWatcher&) = delete;
    DebouncedWatcher& operator=(const DebouncedWatcher&) = delete;

    // Throws std::system_error for the folder itself; subfolders that cannot be watched are skipped.
    void watch(const std::filesystem::path& folder, bool recursive);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::fs
