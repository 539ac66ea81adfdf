#include "src/workspaces/git_mutation/git_mutation.h"

#include "platform/process/process.h"
#include "src/base/runtime/runtime.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <future>
#include <map>
#include <system_error>

namespace klavora::git_mutation {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::git_mutation";
constexpr std::chrono::seconds kTopLevelLimit{10};

struct LockTable {
    std::mutex mutex;
    std::map<stdfs::path, std::weak_ptr<WorktreeLock>> locks;
};

LockTable& table() {
    static LockTable instance;
    return instance;
}

}  // namespace

Guard& Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        release();
        lock_ = std::move(other.lock_);
    }
    return *this;
}

Guard::~Guard() { release(); }

void Guard::release() {
    if (auto lock = std::move(lock_)) lock->unlock();
}

void WorktreeLock::lock_async(std::function<void(Guard)> then) {
    {
        std::lock_guard lock(mutex_);
        if (held_) {
            waiters_.push_back(std::move(then));
            return;
        }
        held_ = true;
    }
    then(Guard(shared_from_this()));
}

Guard WorktreeLock::lock() {
    std::promise<Guard> taken;
    auto ready = taken.get_future();
    lock_async([&taken](Guard guard) { taken.set_value(std::move(guard)); });
    return ready.get();
}

void WorktreeLock::unlock() {
    std::function<void(Guard)> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    // The lock passes straight to the next waiter; it is never free in between.
    try {
        next(Guard(shared_from_this()));
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, "worktree lock waiter failed", {{"error", e.what()}});
    }
}

stdfs::path fallback_key(const std::string& folder) {
    std::error_code ec;
    auto canonical = stdfs::canonical(folder, ec);
    return ec ? stdfs::path(folder) : canonical;
}

stdfs::path canonical_worktree_key(const std::string& folder, const GitUnavailable& git_unavailable) {
    if (git_unavailable && git_unavailable(folder)) return fallback_key(folder);
    platform::process::SpawnOptions options;
    options.argv = {"git", "-C", folder, "rev-parse", "--show-toplevel"};
    try {
        auto output = platform::process::run(std::move(options), kTopLevelLimit);
        if (!output.status.success()) return fallback_key(folder);
        auto top = utf8::lossy(output.out);
        auto trimmed = utf8::trim(top);
        return fallback_key(trimmed.empty() ? folder : std::string(trimmed));
    } catch (const std::system_error& e) {
        logging::debug(kLogTarget, "worktree top level not found", {{"error", e.what()}});
        return fallback_key(folder);
    }
}

std::shared_ptr<WorktreeLock> lock_for_key(const stdfs::path& key) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::erase_if(t.locks, [](const auto& entry) { return entry.second.expired(); });
    if (auto found = t.locks.find(key); found != t.locks.end())
        if (auto live = found->second.lock()) return live;
    auto created = std::make_shared<WorktreeLock>();
    t.locks[key] = created;
    return created;
}

std::size_t registered_keys() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    return t.locks.size();
}

void acquire(runtime::Runtime& runtime, std::string folder, std::function<void(Guard)> then,
             std::function<void(const std::string& error)> failed, GitUnavailable git_unavailable) {
    runtime.blocking([&runtime, folder = std::move(folder), then = std::move(then), failed = std::move(failed),
                      git_unavailable = std::move(git_unavailable)] {
        std::shared_ptr<WorktreeLock> lock;
        try {
            lock = lock_for_key(canonical_worktree_key(folder, git_unavailable));
        } catch (const std::exception& e) {
            failed(fmt::format("resolve Git worktree lock: {}", e.what()));
            return;
        }
        // The body runs on the blocking pool; the waiter only hands the guard over.
        lock->lock_async([&runtime, then](Guard guard) {
            auto held = std::make_shared<Guard>(std::move(guard));
            runtime.blocking([held, then] { then(std::move(*held)); });
        });
    });
}

Guard acquire_blocking(const std::string& folder, const GitUnavailable& git_unavailable) {
    return lock_for_key(canonical_worktree_key(folder, git_unavailable))->lock();
}

}  // namespace klavora::git_mutation
