#pragma once
// How the rest of the application asks for a checkpoint: a save on its own thread within a
// time limit, reduced to four outcomes, and the report of a restore.

#include "src/workspaces/checkpointer/reading.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::checkpointer {

enum class SaveOutcome { Created, GitBusy, UnresolvedConflicts, Skipped };
// "created", "git_busy", "unresolved_conflicts", "skipped"
std::string_view outcome_word(SaveOutcome outcome);

inline constexpr std::chrono::seconds kSaveLimit{60};
inline constexpr std::chrono::seconds kSaveGrace{6};

// Saves on a thread named "checkpoint-save" within 60 seconds. Throws AppError
// ("spawn checkpoint save: ...") only when that thread cannot be started.
SaveOutcome save(const std::filesystem::path& workspace, const std::string& id, bool replace);
// The same with another limit and grace, for callers (and tests) that need them.
SaveOutcome save_within(const std::filesystem::path& workspace, const std::string& id, bool replace,
                        std::chrono::milliseconds limit, std::chrono::milliseconds grace);

struct RestoreReport {
    enum class Kind { Restored, GitBusy, Skipped, RefNotFound, Failed };
    Kind kind = Kind::Restored;
    std::optional<std::string> text{};  // kept folder (Restored) or message (Failed)
};

// Logs what the user should not lose sight of and reduces the store's result.
// `action` is "restore", "restore check" or "fork preflight".
RestoreReport report(std::string_view action, std::string_view id, const snapshot::RestoreResult& result);

}  // namespace klavora::checkpointer
