#pragma once
// Keeping the derived-file cache within a byte cap. A sweep measures every store and deletes, in this
// order: leftover temporary files (names or folders starting with "."), whatever the cap; then, while
// the total is above the cap, files of retired stores and the least recently used files of live
// stores. It never deletes a file that is being written, was used recently, or that a store keeps
// (derived files of the projects open in the editor). The upkeep loop runs sweeps while the editor
// runs: after a first delay, at least every maximum interval, sooner when many bytes were written,
// never while the editor is busy.

#include "KlavoraEditor/engine/mediaservices/DerivedFileUse.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace klavora::editor {

struct DerivedFileBudget {
    std::int64_t cap = 0;
    double recentUseWindow = 0;  // seconds: files used within it are protected

    struct Store {
        std::filesystem::path directory;
        std::set<std::string> keptPrefixes;  // paths relative to `directory`
        bool isRetired = false;

        // Adds, for every path inside the folder, the path relative to it.
        void keep(const std::set<std::string>& paths);
        bool operator==(const Store&) const = default;
    };

    struct Entry {
        std::filesystem::path url;
        std::int64_t bytes = 0;
        DerivedFileUse::Clock::time_point lastUsed;
        bool isTemporary = false;
        bool isProtected = false;
        bool isRetired = false;
    };

    struct Report {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        std::int64_t protectedBytes = 0;
        std::int64_t evictedFiles = 0;
        std::int64_t evictedBytes = 0;
        std::int64_t temporaryFiles = 0;
        std::int64_t temporaryBytes = 0;
        std::int64_t retiredFiles = 0;
        std::int64_t retiredBytes = 0;
        std::int64_t unreadable = 0;
        std::int64_t remainingBytes = 0;
        bool stoppedEarly = false;
        std::chrono::duration<double> duration{0};
        bool operator==(const Report&) const = default;

        std::string summaryLine() const;
        // Writes the summary line to the editor log ("lifecycle"), louder when anything was removed,
        // skipped or stopped.
        void logSummary() const;
    };

    // Kept prefixes prepared for matching: grouped by their length in UTF-8 bytes (decomposed form).
    class PrefixMatcher {
    public:
        explicit PrefixMatcher(const std::set<std::string>& prefixes);
        bool matches(const std::string& relativePath) const;

    private:
        bool matchesEverything_ = false;
        std::map<std::size_t, std::set<std::string>> groups_;
    };

    using StopCheck = std::function<bool()>;
    Report sweep(const std::vector<Store>& stores, const StopCheck& shouldStop) const;

    struct ScanResult {
        std::vector<Entry> entries;
        std::int64_t unreadable = 0;
    };
    static ScanResult scan(const std::vector<Store>& stores, DerivedFileUse::Clock::time_point cutoff);
    // The standardized and the symbolic-link-resolved path of every file.
    static std::set<std::string> pathSpellings(const std::vector<std::filesystem::path>& files);

    // The upkeep loop.
    struct UpkeepHooks {
        std::function<std::vector<Store>()> stores;
        std::function<bool()> isBusy;  // also the sweep's stop check
        std::function<void(const Report&)> report;
    };
    struct UpkeepSchedule {
        std::chrono::steady_clock::duration firstDelay;
        std::chrono::steady_clock::duration maximumInterval;
        std::chrono::steady_clock::duration minimumInterval;
        std::int64_t bytesTrigger = 0;
        std::chrono::steady_clock::duration pollInterval;
    };
    // Returns when `stop` is requested (at a sleep or before the next look; a sweep under way ends
    // first). `sleep` waits for a duration and answers false when stopped meanwhile.
    using Sleeper = std::function<bool(std::chrono::steady_clock::duration)>;
    void maintain(const UpkeepHooks& hooks, const UpkeepSchedule& schedule, const std::stop_token& stop,
                  const Sleeper& sleep, const std::function<std::chrono::steady_clock::time_point()>& now) const;

    // The stores the editor sweeps: the four live stores in the root, each keeping the derived files of
    // the open projects' media, then one retired store per other folder in the root; every store then
    // keeps the media files themselves and the blank carriers ("voidfill-") of the still renders.
    static std::vector<Store> upkeepStores(const std::vector<std::string>& mediaIdentifiers,
                                           const std::vector<std::filesystem::path>& mediaFiles);
};

}  // namespace klavora::editor
