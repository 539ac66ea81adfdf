#pragma once
// Before a restore touches anything: which workspace files would lose content that no checkpoint
// holds, and must therefore be moved aside first.

#include "src/workspaces/checkpointer/hash_cache.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/probes.h"
#include "src/workspaces/checkpointer/runner.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::checkpointer::snapshot {

enum class Fate { Replaced = 0, Blocking = 1, Removed = 2 };

struct KeepInputs {
    std::vector<std::string> replaced;
    std::vector<std::string> blocking;
    std::vector<std::string> removed;
    std::vector<std::string> new_paths;
    PathSet untracked;
    std::map<std::string, std::string> index;  // path -> blob id
    const runner::Git* scratch_git = nullptr;  // bound to the scratch copy of the index
    std::optional<std::string> head;
};

struct Keep {
    std::vector<std::string> keep;             // must be moved aside
    std::vector<std::string> keep_if_movable;  // moved aside when possible, else left alone
    std::vector<std::string> held_blocking;    // held elsewhere; parked when possible, else deleted
    std::vector<std::string> remove;           // blocking paths to delete
    PathSet leave;                             // never touched
    PathSet same_large;                        // large files equal to the checkpoint's version
};

// Throws RestoreStop (Failed) when a probe or git fails; nothing has changed then.
Keep plan_keep(const std::filesystem::path& root, const runner::Git& git, const std::filesystem::path& scratch,
               const std::string& worktree_tree, const Holders& holders, HashCache& cache, const KeepInputs& inputs);
std::vector<std::string> large_files_in_the_way(const std::filesystem::path& root, const runner::Git& git,
                                                HashCache& cache, const std::string& worktree_tree,
                                                const KeepInputs& inputs);

}  // namespace klavora::checkpointer::snapshot
