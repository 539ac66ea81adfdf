#include "src/workspaces/worktree_archive/script.h"

#include "src/base/logging/logging.h"
#include "src/workspaces/setup_runner/runner.h"
#include "src/workspaces/worktree_archive/steps.h"

#include "platform/process/process.h"

#include <fmt/format.h>

#include <csignal>
#include <thread>

namespace klavora::worktree_archive {
namespace {

using detail::kLogTarget;

constexpr const char* kRemovedVars[] = {"KLAVORA_ZSH_USER_ZDOTDIR", "KLAVORA_USER_ZDOTDIR", "KLAVORA_ORIGINAL_ZDOTDIR",
                                        "KLAVORA_INTEGRATION_ZDOTDIR", "ZDOTDIR"};

bool settable(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string exit_text(const platform::process::ExitStatus& s) {
    return s.exited ? std::to_string(s.code) : std::string("(no exit code)");
}

}  // namespace

void run_archive_script(const std::filesystem::path& worktree, const std::string& script, const ScriptEnv& extra,
                        const ArchiveScriptOptions& options) {
    platform::process::SpawnOptions o;
    o.argv = {options.shell.empty() ? setup_runner::login_shell() : options.shell, "-l", "-c", script};
    o.cwd = worktree.string();
    ScriptEnv shell_env;
    if (options.shell_env) shell_env = options.shell_env();
    for (const ScriptEnv* layer : std::initializer_list<const ScriptEnv*>{&shell_env, &extra})
        for (const auto& [k, v] : *layer)
            if (settable(k) && v.find('\0') == std::string::npos) o.env_set[k] = v;
    for (const char* name : kRemovedVars) {
        o.env_set.erase(name);
        o.env_unset.emplace_back(name);
    }
    o.stdin_mode = o.stdout_mode = o.stderr_mode = platform::process::Stdio::Null;
    o.new_process_group = true;

    platform::process::Child child;
    try {
        child = platform::process::spawn(o);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive script failed to spawn: {}", e.what()));
        return;
    }
    try {
        if (auto status = child.wait_for(options.limit)) {
            if (!status->success())
                logging::warn(kLogTarget, fmt::format("archive script exited with {}", exit_text(*status)));
            return;
        }
        logging::warn(kLogTarget, "archive script timed out; killing its process group");
        child.signal_group(SIGKILL);
        if (child.wait_for(std::chrono::seconds(5))) return;
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive script wait failed: {}", e.what()));
        return;
    }
    // A killed script that still has not ended is reaped by a thread of its own.
    try {
        std::thread([c = std::move(child)]() mutable {
            try {
                c.wait();
            } catch (const std::exception&) {
                // Already reaped: nothing is left to wait for.
            }
        }).detach();
    } catch (const std::system_error& e) {
        logging::warn(kLogTarget, fmt::format("archive script wait failed: {}", e.what()));
    }
}

}  // namespace klavora::worktree_archive
