#pragma once
// The project's archive script, run in the worktree by the user's login shell before the teardown.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace klavora::worktree_archive {

using ScriptEnv = std::map<std::string, std::string>;

inline constexpr std::chrono::seconds kArchiveScriptLimit{60};

struct ArchiveScriptOptions {
    // The shell run with "-l", "-c"; the user's login shell when empty.
    std::string shell;
    // The captured login-shell environment for scripts; nothing when unset.
    std::function<ScriptEnv()> shell_env;
    std::chrono::milliseconds limit = kArchiveScriptLimit;
};

// Runs the script in its own process group with the inherited environment, the login-shell
// environment and `extra` (later values win). Its output is discarded; on time-out the whole
// group is killed. Never fails: every problem is logged.
void run_archive_script(const std::filesystem::path& worktree, const std::string& script, const ScriptEnv& extra,
                        const ArchiveScriptOptions& options = {});

}  // namespace klavora::worktree_archive
