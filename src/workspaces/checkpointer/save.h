#pragma once
// Saving a checkpoint: the staged state and the working files as two commits under
// "refs/klavora-checkpoints/<id>", without touching the real index, the files or HEAD.

#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::checkpointer::snapshot {

inline constexpr std::uint64_t kLargeFileLimit = 52'428'800;  // bytes; larger files are left out
inline constexpr std::size_t kRecentLimit = 64;

struct SaveResult {
    enum class Kind { Saved, Busy, Unmerged, NotRepo, Refused, TimedOut, Failed };
    Kind kind = Kind::Saved;
    std::string message{};                            // Refused, Failed
    OperationKind operation = OperationKind::Rebase;  // Busy

    static SaveResult saved() { return {Kind::Saved}; }
    static SaveResult busy(OperationKind op) { return {Kind::Busy, {}, op}; }
    static SaveResult unmerged() { return {Kind::Unmerged}; }
    static SaveResult not_repo() { return {Kind::NotRepo}; }
    static SaveResult refused(std::string m) { return {Kind::Refused, std::move(m)}; }
    static SaveResult timed_out() { return {Kind::TimedOut}; }
    static SaveResult failed(std::string m) { return {Kind::Failed, std::move(m)}; }
    static SaveResult from_git(const runner::GitError& e) { return e.is_timed_out() ? timed_out() : failed(e.text()); }
};

// Every git command runs under `budget`; once it is spent the save ends with TimedOut.
SaveResult save(const std::filesystem::path& workspace, std::string_view id, bool replace,
                const runner::GitBudget& budget);

// Copies the real index; a missing one is no error (the copy then does not exist).
// Throws std::filesystem::filesystem_error.
void copy_real_index(const std::filesystem::path& real, const std::filesystem::path& copy);
// A scratch folder under the layout's scratch root with a copy of the real index at `name`.
// Throws std::runtime_error ("create scratch index: ..." or "copy index: ...").
Scratch scratch_with_index(const Layout& layout, std::string_view name);
// Adds a saved checkpoint commit to the workspace's recent list. Never fails.
void note_recent(const Layout& layout, std::string_view commit);

}  // namespace klavora::checkpointer::snapshot
