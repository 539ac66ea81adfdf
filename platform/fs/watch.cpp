#include "platform/fs/watch.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>
#include <unordered_map>

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Folder trees deeper than this are not followed further.
constexpr int kMaxDepth = 64;

}  // namespace

struct DebouncedWatcher::Impl {
    std::chrono::milliseconds window;
    PathsHandler on_paths;
    ErrorsHandler on_errors;
    int inotify = -1;
    int stop = -1;
    std::mutex mutex;
    struct Watch {
        stdfs::path folder;
        bool recursive;
    };
    std::unordered_map<int, Watch> watches;
    std::map<std::string, std::chrono::steady_clock::time_point> pending;
    std::vector<std::string> errors;
    std::thread thread;

    void add(const stdfs::path& folder, bool recursive, int depth, bool must) {
        int wd = ::inotify_add_watch(inotify, folder.c_str(), kMask);
        if (wd < 0) {
            if (must) throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + folder.string());
            return;
        }
        {
            std::lock_guard lock(mutex);
            watches[wd] = Watch{folder, recursive};
        }
        if (!recursive || depth >= kMaxDepth) return;
        std::error_code ec;
        for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) add(it->path(), true, depth + 1, false);
        }
    }

    void read_events() {
        alignas(inotify_event) char buffer[64 * 1024];
        while (true) {
            ssize_t n = ::read(inotify, buffer, sizeof buffer);
            if (n <= 0) return;
            for (char* p = buffer; p < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                if (e->mask & IN_Q_OVERFLOW) {
                    std::lock_guard lock(mutex);
                    errors.emplace_back(std::string_view("file event queue overflowed"));
                    continue;
                }
                Watch watch;
                {
                    std::lock_guard lock(mutex);
                    auto it = watches.find(e->wd);
                    if (it == watches.end()) continue;
                    if (e->mask & IN_IGNORED) {
                        watches.erase(it);
                        continue;
                    }
                    watch = it->second;
                }
                auto path = e->len > 0 ? watch.folder / e->name : watch.folder;
                if (watch.recursive && (e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) add(path, true, 0, false);
                std::lock_guard lock(mutex);
                pending[path.string()] = std::chrono::steady_clock::now();
            }
        }
    }

    void deliver_settled() {
        std::vector<std::string> settled, failed;
        {
            std::lock_guard lock(mutex);
            auto now = std::chrono::steady_clock::now();
            for (auto it = pending.begin(); it != pending.end();) {
                if (now - it->second >= window) {
                    settled.push_back(it->first);
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
            failed.swap(errors);
        }
        if (!settled.empty() && on_paths) on_paths(std::move(settled));
        if (!failed.empty() && on_errors) on_errors(std::move(failed));
    }

    void run() {
        // A tick of a quarter of the window decides how soon settled changes go out.
        const int tick = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, window.count() / 4));
        while (true) {
            pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
            int ready = ::poll(fds, 2, tick);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) return;
            if (fds[0].revents & POLLIN) read_events();
            deliver_settled();
        }
    }
};

DebouncedWatcher::DebouncedWatcher(std::chrono::milliseconds window, PathsHandler on_paths, ErrorsHandler on_errors)
    : impl_(std::make_unique<Impl>()) {
    impl_->window = window;
    impl_->on_paths = std::move(on_paths);
    impl_->on_errors = std::move(on_errors);
    impl_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl_->inotify < 0) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    impl_->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->stop < 0) {
        int e = errno;
        ::close(impl_->inotify);
        throw std::system_error(e, std::generic_category(), "eventfd");
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    ::pthread_setname_np(impl_->thread.native_handle(), "fs-watch");
}

DebouncedWatcher::~DebouncedWatcher() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(impl_->stop, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
    ::close(impl_->inotify);
    ::close(impl_->stop);
}

void DebouncedWatcher::watch(const stdfs::path& folder, bool recursive) { impl_->add(folder, recursive, 0, true); }

}  // namespace platform::fs
