#include "KlavoraEditor/engine/mediaservices/DerivedFileBudget.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/UnicodeText.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/mediaservices/ImageTranscoder.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;
using Clock = DerivedFileUse::Clock;

namespace {

Clock::time_point timeOf(const struct timespec& t) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                                          std::chrono::nanoseconds(t.tv_nsec)));
}

bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string normalized(const std::string& text) { return isAscii(text) ? text : decomposedForm(text); }

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string resolvedPath(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path.lexically_normal().string() : resolved.string();
}

}  // namespace

void DerivedFileBudget::Store::keep(const std::set<std::string>& paths) {
    std::set<std::string> prefixes{withSlash(directory.lexically_normal().string()), withSlash(resolvedPath(directory))};
    for (const auto& path : paths)
        for (const auto& prefix : prefixes)
            if (path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
                keptPrefixes.insert(path.substr(prefix.size()));
}

std::set<std::string> DerivedFileBudget::pathSpellings(const std::vector<fs::path>& files) {
    std::set<std::string> out;
    for (const auto& file : files) {
        out.insert(file.lexically_normal().string());
        out.insert(resolvedPath(file));
    }
    return out;
}

DerivedFileBudget::PrefixMatcher::PrefixMatcher(const std::set<std::string>& prefixes) {
    for (const auto& prefix : prefixes) {
        const std::string form = normalized(prefix);
        if (form.empty()) matchesEverything_ = true;
        groups_[form.size()].insert(form);
    }
}

bool DerivedFileBudget::PrefixMatcher::matches(const std::string& relativePath) const {
    if (matchesEverything_) return true;
    const std::string path = normalized(relativePath);
    for (const auto& [length, group] : groups_) {
        if (path.size() < length) return false;
        if (group.count(path.substr(0, length))) return true;
    }
    return false;
}

DerivedFileBudget::ScanResult DerivedFileBudget::scan(const std::vector<Store>& stores, Clock::time_point cutoff) {
    ScanResult result;
    const auto recorded = DerivedFileUse::lastUses();
    const auto writing = DerivedFileUse::writingKeys();
    for (const Store& store : stores) {
        struct stat rootStat {};
        if (::stat(store.directory.c_str(), &rootStat) != 0) continue;
        const PrefixMatcher matcher(store.keptPrefixes);
        std::int64_t failures = 0;
        std::error_code ec;
        fs::recursive_directory_iterator it(store.directory, fs::directory_options::skip_permission_denied, ec);
        if (ec) {
            ++result.unreadable;
            continue;
        }
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) {
                ++failures;
                ec.clear();
                break;
            }
            const fs::path url = it->path();
            struct stat st {};
            if (::lstat(url.c_str(), &st) != 0) {
                ++result.unreadable;
                continue;
            }
            if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) continue;
            const Clock::time_point modified = timeOf(st.st_mtim);
            const Clock::time_point accessed = timeOf(st.st_atim);
            const std::string key = DerivedFileUse::key(url);
            auto found = recorded.find(key);
            const Clock::time_point ledger = found != recorded.end() ? found->second : Clock::time_point::min();
            Entry entry;
            entry.url = url;
            entry.bytes = static_cast<std::int64_t>(st.st_size);
            entry.lastUsed = std::max(ledger, std::max(accessed, modified));
            const std::string relative = url.lexically_relative(store.directory).string();
            entry.isTemporary = (!relative.empty() && relative.front() == '.') || relative.find("/.") != std::string::npos;
            entry.isProtected = writing.count(key) || entry.lastUsed > cutoff ||
                                (!entry.isTemporary && matcher.matches(relative));
            entry.isRetired = store.isRetired;
            result.entries.push_back(std::move(entry));
        }
        result.unreadable += failures;
    }
    return result;
}

DerivedFileBudget::Report DerivedFileBudget::sweep(const std::vector<Store>& stores, const StopCheck& shouldStop) const {
    const auto started = std::chrono::steady_clock::now();
    const Clock::time_point now = Clock::now();
    const auto window = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(recentUseWindow));
    const Clock::time_point cutoff = now - window;
    const Clock::time_point forgetting =
        recentUseWindow <= 86400 ? now - std::chrono::seconds(86400) : now - window;
    {
        std::lock_guard lock(DerivedFileUse::lock());
        DerivedFileUse::ledger().forgetUses(forgetting);
    }
    {
        std::lock_guard lock(DerivedFileUse::lock());
        DerivedFileUse::ledger().bytesSinceSweep = 0;
    }
    ScanResult scanned = scan(stores, cutoff);
    Report report;
    report.files = static_cast<std::int64_t>(scanned.entries.size());
    report.unreadable = scanned.unreadable;
    for (const Entry& entry : scanned.entries) {
        report.bytes += entry.bytes;
        if (entry.isProtected) report.protectedBytes += entry.bytes;
    }
    std::vector<const Entry*> temporary, retired, live;
    for (const Entry& entry : scanned.entries) {
        if (entry.isProtected) continue;
        if (entry.isTemporary)
            temporary.push_back(&entry);
        else if (entry.isRetired)
            retired.push_back(&entry);
        else
            live.push_back(&entry);
    }
    auto leastRecentFirst = [](const Entry* a, const Entry* b) {
        if (a->lastUsed != b->lastUsed) return a->lastUsed < b->lastUsed;
        return a->url.string() < b->url.string();
    };
    std::sort(retired.begin(), retired.end(), leastRecentFirst);
    std::sort(live.begin(), live.end(), leastRecentFirst);
    std::vector<const Entry*> evictions = std::move(temporary);
    evictions.insert(evictions.end(), retired.begin(), retired.end());
    evictions.insert(evictions.end(), live.begin(), live.end());

    std::int64_t remaining = report.bytes;
    std::size_t handled = 0;
    for (const Entry* entry : evictions) {
        if (!entry->isTemporary && remaining <= cap) break;
        if (handled % 16 == 0 && shouldStop && shouldStop()) {
            report.stoppedEarly = true;
            break;
        }
        std::optional<fs::path> claimed;
        {
            std::lock_guard lock(DerivedFileUse::lock());
            claimed = DerivedFileUse::ledger().claimForEviction(DerivedFileUse::key(entry->url), cutoff, entry->url);
        }
        ++handled;
        if (!claimed || ::unlink(claimed->c_str()) != 0) continue;
        remaining -= entry->bytes;
        if (entry->isTemporary) {
            ++report.temporaryFiles;
            report.temporaryBytes += entry->bytes;
        } else {
            ++report.evictedFiles;
            report.evictedBytes += entry->bytes;
            if (entry->isRetired) {
                ++report.retiredFiles;
                report.retiredBytes += entry->bytes;
            }
        }
    }
    report.remainingBytes = remaining;
    report.duration = std::chrono::steady_clock::now() - started;
    return report;
}

std::string DerivedFileBudget::Report::summaryLine() const {
    return fmt::format(
        "derived cache sweep files={} bytes={} protected={} evicted={}/{} retired={}/{} temporary={}/{} unreadable={} "
        "remaining={} stopped={} took={} seconds",
        files, bytes, protectedBytes, evictedFiles, evictedBytes, retiredFiles, retiredBytes, temporaryFiles,
        temporaryBytes, unreadable, remainingBytes, stoppedEarly ? "true" : "false", duration.count());
}

void DerivedFileBudget::Report::logSummary() const {
    const bool notable = evictedFiles > 0 || temporaryFiles > 0 || unreadable > 0 || stoppedEarly;
    EditorLog::write(notable ? EditorLog::Level::warning : EditorLog::Level::info, "lifecycle", summaryLine());
}

void DerivedFileBudget::maintain(const UpkeepHooks& hooks, const UpkeepSchedule& schedule, const std::stop_token& stop,
                                 const Sleeper& sleep,
                                 const std::function<std::chrono::steady_clock::time_point()>& now) const {
    if (!sleep(schedule.firstDelay)) return;
    std::optional<std::chrono::steady_clock::time_point> lastSweep;
    while (!stop.stop_requested()) {
        bool due = true;
        if (lastSweep) {
            const auto elapsed = now() - *lastSweep;
            const std::int64_t written = DerivedFileUse::bytesSinceSweep();
            due = elapsed >= schedule.maximumInterval ||
                  (elapsed >= schedule.minimumInterval && written >= schedule.bytesTrigger);
        }
        if (due && !(hooks.isBusy && hooks.isBusy())) {
            const Report report = sweep(hooks.stores ? hooks.stores() : std::vector<Store>{}, hooks.isBusy);
            lastSweep = now();
            report.logSummary();
            if (hooks.report) hooks.report(report);
        }
        if (!sleep(schedule.pollInterval)) return;
    }
}

std::vector<DerivedFileBudget::Store> DerivedFileBudget::upkeepStores(const std::vector<std::string>& mediaIdentifiers,
                                                                      const std::vector<fs::path>& mediaFiles) {
    // Derived files start with their source's fingerprint or media identifier.
    std::set<std::string> derivedPrefixes(mediaIdentifiers.begin(), mediaIdentifiers.end());
    for (const auto& file : mediaFiles) derivedPrefixes.insert(DerivedFileStore::fingerprint(file));
    derivedPrefixes.erase("");
    std::vector<Store> stores;
    for (const DerivedFileStore* live : {&DerivedFileStore::stillRenders(), &DerivedFileStore::sequenceVisuals(),
                                         &DerivedFileStore::voiceActivity(), &DerivedFileStore::audioPan()}) {
        Store store{live->directory, derivedPrefixes, false};
        if (live == &DerivedFileStore::stillRenders())
            for (const auto& prefix : ImageTranscoder::carrierNamePrefixes()) store.keptPrefixes.insert(prefix);
        stores.push_back(std::move(store));
    }
    for (const auto& retired : DerivedFileStore::subdirectories(DerivedFileStore::root(), DerivedFileStore::liveStoreNames()))
        stores.push_back(Store{retired, {}, true});
    const auto spellings = pathSpellings(mediaFiles);
    for (auto& store : stores) store.keep(spellings);
    return stores;
}

}  // namespace klavora::editor
