#include "src/workspaces/fs_watch/fs_watcher.h"

#include "platform/fs/watch.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/file_search/search_index.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>

namespace klavora::fs_watch {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::fs_watch";
constexpr std::string_view kIgnored[] = {".git", "dist", ".next", "build", "target", ".turbo", ".cache", ".DS_Store",
                                         "node_modules"};

}  // namespace

bool is_ignored(const stdfs::path& path) {
    auto name = path.filename().string();
    if (name.empty()) return false;
    return std::find(std::begin(kIgnored), std::end(kIgnored), name) != std::end(kIgnored);
}

std::optional<std::string> watch_root_argument(const std::optional<std::string>& path) {
    if (!path || utf8::trim(*path).empty()) return std::nullopt;
    return path;
}

FsWatcher::FsWatcher(std::shared_ptr<file_search::SearchIndex> index) : index_(std::move(index)) {}

FsWatcher::~FsWatcher() { stop(); }

std::optional<std::string> FsWatcher::root() const {
    std::lock_guard lock(mutex_);
    return root_;
}

void FsWatcher::set_root(dispatch::EventSink* events, const std::optional<std::string>& root) {
    std::lock_guard lock(mutex_);
    if (root_ && root && stdfs::path(*root_) == stdfs::path(*root)) return;
    debouncer_.reset();
    root_.reset();
    if (!root) return;
    std::error_code ec;
    if (!stdfs::is_directory(*root, ec)) return;

    auto handler = [events, index = index_, watched = *root](std::vector<std::string> paths) {
        std::vector<std::string> kept;
        for (auto& p : paths)
            if (!is_ignored(p)) kept.push_back(utf8::lossy(p));
        if (kept.empty()) return;
        std::sort(kept.begin(), kept.end());
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        if (index) index->invalidate(watched);
        if (!events) return;
        nlohmann::ordered_json payload{{"root", utf8::lossy(watched)}, {"paths", kept}};
        try {
            dispatch::emit(*events, "fs:changed", dispatch::EventTarget::all(), payload.dump());
        } catch (const std::exception&) {
            // A window that cannot take the event does not stop the watcher.
        }
    };
    std::unique_ptr<platform::fs::DebouncedWatcher> debouncer;
    try {
        debouncer = std::make_unique<platform::fs::DebouncedWatcher>(kDebounce, handler);
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("fs watcher init: {}", e.code().message()));
    }
    try {
        debouncer->watch(*root, false);
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("fs watch {}: {}", *root, e.code().message()));
    }
    // The root's own entries, and every top-level folder that is not ignored with all inside it.
    std::error_code list_ec;
    stdfs::directory_iterator it(*root, list_ec);
    if (list_ec) {
        logging::warn(kLogTarget, fmt::format("fs watch: read_dir {} failed: {}", *root, list_ec.message()));
    } else {
        for (stdfs::directory_iterator end; !list_ec && it != end; it.increment(list_ec)) {
            std::error_code type_ec;
            if (!it->is_directory(type_ec) || is_ignored(it->path())) continue;
            try {
                debouncer->watch(it->path(), true);
            } catch (const std::system_error&) {
                // A folder that cannot be watched is left out.
            }
        }
    }
    root_ = *root;
    debouncer_ = std::move(debouncer);
}

}  // namespace klavora::fs_watch
