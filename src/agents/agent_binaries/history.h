#pragma once
// The runtime history (<agent-binaries>/.runtime-history.json): per provider and version folder,
// the last time the version was seen live or linked, and when the history was first created.
// Every update holds the process-wide history mutex and then the lock file
// .runtime-history.lock beside it, from loading to saving.

#include "src/agents/agent_binaries/provider.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/fs/fs.h"

namespace klavora::agent_binaries {

struct RuntimeHistory {
    std::uint64_t created_at_unix_ms = 0;
    std::map<std::string, std::uint64_t> last_live_unix_ms;  // "<identifier>/<version>"

    static RuntimeHistory fresh(std::uint64_t now_ms);
    // Moves the entry forward to `at_ms`; never back.
    void stamp(AgentProvider provider, const std::string& version, std::uint64_t at_ms);
    std::optional<std::uint64_t> last_live(AgentProvider provider, const std::string& version) const;
};

std::filesystem::path runtime_history_path(const std::filesystem::path& root);

enum class HistoryLoad { Loaded, Missing, Invalid };
struct LoadedHistory {
    HistoryLoad state;
    RuntimeHistory history;  // set when Loaded
};
LoadedHistory load_runtime_history(const std::filesystem::path& path);
// Pretty JSON through a temporary file and a rename. Throws AppError (io).
void save_runtime_history(const std::filesystem::path& path, const RuntimeHistory& history);

std::mutex& runtime_history_lock();
// The cross-process lock on <root>/.runtime-history.lock, waited for at most 2 seconds; none when
// it stayed held elsewhere or could not be opened.
std::optional<platform::fs::LockFile> acquire_runtime_history_file_lock(const std::filesystem::path& root);

std::uint64_t now_unix_ms();

}  // namespace klavora::agent_binaries
