#include "src/host/app/setup_hook.h"

#include "platform/process/process.h"
#include "src/agents/runtime_staging/startup.h"
#include "src/host/app_commands/composition.h"
#include "src/storage/db/db.h"
#include "src/host/dispatch/event_names.h"
#include "src/base/logging/logging.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/sidecar/pid_file.h"
#include "src/host/startup/startup.h"
#include "src/storage/db/projects.h"
#include "src/storage/transcript_index/digests.h"
#include "src/workspaces/worktree/context.h"
#include "src/workspaces/worktree/naming_sync.h"
#include "src/workspaces/worktree/removal.h"
#include "src/workspaces/shell_env/shell_env.h"
#include "src/workspaces/shell_integration/shell_integration.h"
#include "platform/process/process.h"

#include <fmt/format.h>

#include <exception>
#include <thread>

namespace klavora::app {
namespace {

constexpr std::string_view kLogTarget = "klavora::app";

// A thread nobody waits for; failing to create it stops start-up.
template <class F>
void detached(F&& work) {
    try {
        std::thread(std::forward<F>(work)).detach();
    } catch (const std::system_error& e) {
        startup::fatal("failed to spawn thread", e.what());
    }
}

}  // namespace

void run_setup_hook(dispatch::Host& app, std::vector<std::filesystem::path> project_root_paths) {
    logging::info(kLogTarget, "Klavora started");
    app_commands::wire_sidecar(app);
    runtime_staging::run_startup_steps(app, platform::process::resource_dir());

    // The naming backfill can change what the city passport shows.
    detached([&events = app.events(), folders = std::move(project_root_paths)] {
        worktree::backfill_context_gitignores(folders);
        worktree::backfill_workspace_naming(db::Db(), folders, app_commands::github_account());
        dispatch::emit(events, dispatch::event_names::kCityPassportChanged, dispatch::EventTarget::all(), "null");
    });
    detached([] { transcript_index::refresh_all_stale(); });

    try {
        shell_integration::stage_from_resources(platform::process::resource_dir());
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("shell integration staging failed: {}", e.what()));
    }

    auto sidecar = app.state().get<sidecar::ManagedSidecar>();
    // The login-shell environment every outside program is started with; the sidecar reads it too.
    app.runtime().blocking([sidecar] {
        try {
            if (shell_env::capture_and_persist_shell_env().skipped) return;
            if (sidecar->is_running()) sidecar->send(R"({"type":"shell_env_refreshed"})");
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("shell-env capture failed: {}", e.what()));
        }
    });
    app.runtime().blocking([sidecar] {
        try {
            sidecar::reap_orphaned_sidecar();
        } catch (const std::exception&) {
            // A leftover sidecar that cannot be reaped is found again at the next start.
        }
        try {
            sidecar->spawn();
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("sidecar spawn failed: {}", e.what()));
        }
    });
    app.runtime().blocking([] {
        std::vector<std::filesystem::path> paths;
        try {
            for (const auto& project : db::Db().projects().list_projects()) paths.emplace_back(project.path);
        } catch (const std::exception&) {
            return;
        }
        worktree::gc_orphans(paths);
    });
}

}  // namespace klavora::app
