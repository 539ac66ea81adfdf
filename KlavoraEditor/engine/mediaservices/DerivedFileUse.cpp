#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"

#include "KlavoraEditor/core/foundation/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace klavora::editor::DerivedFileUse {

namespace fs = std::filesystem;

namespace {

constexpr auto kStampInterval = std::chrono::seconds(3600);

Clock::time_point timeOf(const struct timespec& t) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                          std::chrono::nanoseconds(t.tv_nsec)));
}

// Access time left alone; a failure is ignored.
void setModificationDate(const fs::path& file, Clock::time_point when) {
    const auto since = when.time_since_epoch();
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    struct timespec times[2] = {{0, UTIME_OMIT},
                                {static_cast<time_t>(whole.count()),
                                 static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// With the lock held.
bool recordUse(const fs::path& file, Clock::time_point now) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const Clock::time_point modified = timeOf(st.st_mtim);
    Ledger& book = ledger();
    const std::string k = key(file);
    auto found = book.uses.find(k);
    Use use = found != book.uses.end() ? found->second : Use{now, modified};
    use.last = std::max(now, use.last);
    const auto drift = now - use.stamped;
    if (drift >= kStampInterval || drift < -kStampInterval) {
        use.stamped = now;
        setModificationDate(file, now);
    }
    book.uses[k] = use;
    return true;
}

}  // namespace

Ledger& ledger() {
    static Ledger book;
    return book;
}

std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::string key(const fs::path& file) { return file.parent_path().filename().string() + "/" + file.filename().string(); }

void Ledger::forgetUses(Clock::time_point cutoff) {
    std::erase_if(uses, [&](const auto& entry) { return entry.second.last <= cutoff; });
}

std::optional<fs::path> Ledger::claimForEviction(const std::string& k, Clock::time_point cutoff, const fs::path& file) {
    if (writing.count(k)) return std::nullopt;
    if (auto found = uses.find(k); found != uses.end() && found->second.last > cutoff) return std::nullopt;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (std::max(timeOf(st.st_mtim), timeOf(st.st_atim)) > cutoff) return std::nullopt;
    const fs::path claimed = file.parent_path() / (".evicted" + Uuid::randomString());
    if (std::rename(file.c_str(), claimed.c_str()) != 0) return std::nullopt;
    uses.erase(k);
    return claimed;
}

bool useIfPresent(const fs::path& file, Clock::time_point now) {
    std::lock_guard guard(lock());
    return recordUse(file, now);
}

void noteUse(const fs::path& file, Clock::time_point now) { useIfPresent(file, now); }

void beginWriting(const fs::path& file) {
    std::lock_guard guard(lock());
    ledger().writing.insert(key(file));
}

void endWriting(const fs::path& file) {
    std::lock_guard guard(lock());
    ledger().writing.erase(key(file));
}

void noteWritten(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    const std::int64_t bytes = ec ? 0 : static_cast<std::int64_t>(size);
    std::lock_guard guard(lock());
    ledger().bytesSinceSweep += bytes;
}

std::map<std::string, Clock::time_point> lastUses() {
    std::lock_guard guard(lock());
    std::map<std::string, Clock::time_point> out;
    for (const auto& [k, use] : ledger().uses) out.emplace(k, use.last);
    return out;
}

std::set<std::string> writingKeys() {
    std::lock_guard guard(lock());
    return ledger().writing;
}

std::int64_t bytesSinceSweep() {
    std::lock_guard guard(lock());
    return ledger().bytesSinceSweep;
}

}  // namespace klavora::editor::DerivedFileUse
