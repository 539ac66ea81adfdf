#pragma once
// This process's ledger of the derived files it uses: when each was last used, which are being
// written now, and how many bytes were written since the last sweep began. Makers and readers of
// derived files report here; the budget sweep spares what the ledger protects and removes files only
// through it. Other processes cannot see the ledger, so a use also refreshes the file's modification
// date on disk, at most once an hour. Keys are "<parent folder name>/<file name>".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor {

namespace DerivedFileUse {

using Clock = std::chrono::system_clock;

struct Use {
    Clock::time_point last;
    Clock::time_point stamped;
};

struct Ledger {
    std::map<std::string, Use> uses;
    std::set<std::string> writing;
    std::int64_t bytesSinceSweep = 0;

    // Drops every use whose last use is not later than the cutoff.
    void forgetUses(Clock::time_point cutoff);
    // Renames a file that nobody uses or writes (by the ledger, its modification or access time, all
    // up to the cutoff) to ".evicted<UUID>" in its folder and forgets it: the new path, or none.
    std::optional<std::filesystem::path> claimForEviction(const std::string& key, Clock::time_point cutoff,
                                                          const std::filesystem::path& file);
};

// The process's ledger and the lock every operation holds for its whole work on it.
Ledger& ledger();
std::mutex& lock();

std::string key(const std::filesystem::path& file);

// Records a use of an existing file (true), or nothing when there is no file (false).
bool useIfPresent(const std::filesystem::path& file, Clock::time_point now);
void noteUse(const std::filesystem::path& file, Clock::time_point now);
void beginWriting(const std::filesystem::path& file);
void endWriting(const std::filesystem::path& file);
// Adds the file's size (0 when unreadable) to the bytes written since the last sweep.
void noteWritten(const std::filesystem::path& file);
std::map<std::string, Clock::time_point> lastUses();
std::set<std::string> writingKeys();
std::int64_t bytesSinceSweep();

}  // namespace DerivedFileUse

}  // namespace klavora::editor
