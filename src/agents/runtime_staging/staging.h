#pragma once
// What start-up does for the managed agent programs and tools: record the shipped files' markers,
// finish or undo interrupted promotions, install each agent from the application's own copies when
// needed, stage the toolchain (rg, gh, watchexec, klavora) into the bin folder, then upgrade drifted
// agents, prune retired runtimes and fetch a managed Codex for Codex users in the background.

#include "src/agents/agent_binaries/runtime.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace klavora::runtime_staging {

// Copies the tools into the bin folder, keeping copies that the markers say are current. Throws AppError.
void stage_toolchain_from_bundle(const agent_binaries::Sources& sources, const std::filesystem::path& resource_dir);

// The background maintenance threads of one start; joined when the owner goes (application exit).
class Maintenance {
public:
    Maintenance() = default;
    ~Maintenance();
    Maintenance(const Maintenance&) = delete;
    Maintenance& operator=(const Maintenance&) = delete;

    void start(std::function<void()> work);
    void join();

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

struct StartupLinks {
    agent_binaries::ProgressSink progress;
    agent_binaries::Sleep sleep;
    std::function<bool()> codex_auth_configured;
};

// Steps 1 to 4 on the caller's thread; the threads go to `maintenance`. Every failure is logged.
void stage_runtime_from_resources(const agent_binaries::Sources& sources, const std::filesystem::path& resource_dir,
                                  const StartupLinks& links, Maintenance& maintenance);

}  // namespace klavora::runtime_staging
