#include "src/ui_commands/fs_commands/transcript_exports.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/files.h"
#include "src/ui_commands/fs_commands/fs_rules.h"
#include "src/base/uuid/uuid.h"

#include <fmt/format.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <thread>
#include <unistd.h>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;
constexpr const char* kNotOpen = "transcript export is no longer open";

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<TranscriptExportSlot>> slots;
    // The idle reaper: one owned thread that wakes every minute while exports are open.
    std::condition_variable wake;
    std::thread reaper;
    bool stopping = false;

    ~Registry() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (reaper.joinable()) reaper.join();
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

// Closes the file and deletes the temporary file; the destination is never touched.
void discard(TranscriptExport e) {
    if (e.fd >= 0) ::close(e.fd);
    ::unlink(e.temp_path.c_str());
}

void run_reaper() {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    while (!r.stopping) {
        r.wake.wait_for(lock, std::chrono::minutes(1));
        if (r.stopping) break;
        lock.unlock();
        reap_idle_transcript_exports();
        lock.lock();
    }
}

void ensure_reaper(Registry& r) {
    if (r.reaper.joinable() || r.stopping) return;
    r.reaper = std::thread(run_reaper);
    ::pthread_setname_np(r.reaper.native_handle(), "transcript-reap");
}

// Takes the export out of its slot after a failure, removes the entry and discards the file.
[[noreturn]] void fail_and_discard(const std::string& id, const std::shared_ptr<TranscriptExportSlot>& slot,
                                   std::unique_lock<std::mutex>& held, const std::string& message) {
    auto e = std::move(*slot->export_);
    slot->export_.reset();
    held.unlock();
    remove_transcript_export_slot(id, slot);
    discard(std::move(e));
    throw AppError::other(message);
}

}  // namespace

std::shared_ptr<TranscriptExportSlot> transcript_export_slot(const std::string& id) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.slots.find(id);
    if (it == r.slots.end()) throw AppError::other(kNotOpen);
    return it->second;
}

void remove_transcript_export_slot(const std::string& id, const std::shared_ptr<TranscriptExportSlot>& slot) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.slots.find(id);
    if (it != r.slots.end() && it->second == slot) r.slots.erase(it);
}

std::size_t open_transcript_exports() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.slots.size();
}

TranscriptExportOpened transcript_export_open(const stdfs::path& destination) {
    if (!destination.has_parent_path() || destination.parent_path().empty())
        throw AppError::other(fmt::format("transcript destination has no parent: {}", destination.string()));
    auto temp = transcript_temp_path(destination.parent_path(), destination);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw AppError::other(fmt::format("create transcript next to {}: {} (temp {})", destination.string(),
                                          errno_text(errno), temp.string()));
    auto slot = std::make_shared<TranscriptExportSlot>();
    slot->export_ = TranscriptExport{destination, temp, std::chrono::steady_clock::now(), fd};
    auto id = uuid::v4();
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        r.slots[id] = slot;
        ensure_reaper(r);
    }
    return {id, path_text(destination)};
}

void transcript_export_write(const std::string& id, const std::string& chunk) {
    auto slot = transcript_export_slot(id);
    std::unique_lock held(slot->mutex);
    if (!slot->export_) throw AppError::other(kNotOpen);
    auto& e = *slot->export_;
    std::string_view rest(chunk);
    while (!rest.empty()) {
        ssize_t n = ::write(e.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail_and_discard(id, slot, held, fmt::format("write transcript {}: {}", e.destination.string(), errno_text(errno)));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    e.last_activity = std::chrono::steady_clock::now();
}

std::string transcript_export_finish(const std::string& id) {
    auto slot = transcript_export_slot(id);
    std::unique_lock held(slot->mutex);
    if (!slot->export_) throw AppError::other(kNotOpen);
    if (::fsync(slot->export_->fd) != 0)
        fail_and_discard(id, slot, held,
                         fmt::format("finish transcript {}: {}", slot->export_->destination.string(), errno_text(errno)));
    auto e = std::move(*slot->export_);
    slot->export_.reset();
    held.unlock();
    remove_transcript_export_slot(id, slot);
    ::close(e.fd);
    if (::rename(e.temp_path.c_str(), e.destination.c_str()) != 0) {
        int err = errno;
        ::unlink(e.temp_path.c_str());
        throw AppError::other(fmt::format("write transcript {}: {}", e.destination.string(), errno_text(err)));
    }
    return path_text(e.destination);
}

void transcript_export_abort(const std::string& id) {
    std::shared_ptr<TranscriptExportSlot> slot;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.slots.find(id);
        if (it == r.slots.end()) return;
        slot = it->second;
        r.slots.erase(it);
    }
    std::unique_lock held(slot->mutex);
    if (!slot->export_) return;
    auto e = std::move(*slot->export_);
    slot->export_.reset();
    held.unlock();
    discard(std::move(e));
}

void reap_idle_transcript_exports(std::chrono::seconds limit) {
    std::vector<std::pair<std::string, std::shared_ptr<TranscriptExportSlot>>> slots;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        slots.assign(r.slots.begin(), r.slots.end());
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, slot] : slots) {
        std::unique_lock held(slot->mutex);
        if (!slot->export_ || now - slot->export_->last_activity < limit) continue;
        auto e = std::move(*slot->export_);
        slot->export_.reset();
        held.unlock();
        remove_transcript_export_slot(id, slot);
        discard(std::move(e));
    }
}

void cleanup_all_transcript_exports() {
    auto& r = registry();
    std::map<std::string, std::shared_ptr<TranscriptExportSlot>> drained;
    {
        std::lock_guard lock(r.mutex);
        drained.swap(r.slots);
        r.stopping = true;
    }
    r.wake.notify_all();
    if (r.reaper.joinable()) r.reaper.join();
    for (auto& [id, slot] : drained) {
        std::unique_lock held(slot->mutex);
        if (!slot->export_) continue;
        auto e = std::move(*slot->export_);
        slot->export_.reset();
        held.unlock();
        discard(std::move(e));
    }
    std::lock_guard lock(r.mutex);
    r.stopping = false;
}

}  // namespace klavora::fs_commands
