#pragma once
// The watcher of the workspace folder the user interface is looking at: changes under it (its
// own entries, and everything inside its top-level folders that are not build or dependency
// folders) drop the folder's cached file index and reach the web view as "fs:changed".

#include "src/host/dispatch/events.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {
class DebouncedWatcher;
}
namespace klavora::file_search {
class SearchIndex;
}

namespace klavora::fs_watch {

inline constexpr std::chrono::milliseconds kDebounce{300};

// True when the path's last component is one of the build, dependency and system folder names.
bool is_ignored(const std::filesystem::path& path);

class FsWatcher {
public:
    explicit FsWatcher(std::shared_ptr<file_search::SearchIndex> index = nullptr);
    ~FsWatcher();
    FsWatcher(const FsWatcher&) = delete;
    FsWatcher& operator=(const FsWatcher&) = delete;

    // The same root again changes nothing; another root (or none) stops the current watcher first.
    // A root that is not an existing folder leaves nothing watched. Throws AppError
    // "fs watcher init: {}" or "fs watch {}: {}".
    void set_root(dispatch::EventSink* events, const std::optional<std::string>& root);
    std::optional<std::string> root() const;
    void stop() { set_root(nullptr, std::nullopt); }

private:
    std::shared_ptr<file_search::SearchIndex> index_;
    mutable std::mutex mutex_;
    std::optional<std::string> root_;
    std::unique_ptr<platform::fs::DebouncedWatcher> debouncer_;
};

// The root of "fs_watch_root": a path of white space only means none; any other is kept as sent.
std::optional<std::string> watch_root_argument(const std::optional<std::string>& path);

}  // namespace klavora::fs_watch
