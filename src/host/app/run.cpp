#include "src/host/app/run.h"

#include "src/host/app/run_events.h"
#include "src/host/app/setup_hook.h"
#include "src/storage/db/projects.h"

#include "src/storage/app_home/app_home.h"
#include "src/host/app_config/app_config.h"
#include "src/storage/db/db.h"
#include "src/host/app_commands/app_commands.h"
#include "src/host/app_commands/composition.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/host/shell/shell.h"
#include "src/host/startup/startup.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/workspaces/pty/pty_manager.h"
#include "src/workspaces/fs_watch/fs_watcher.h"
#include "src/ui_commands/fs_commands/transcript_exports.h"
#include "src/workspaces/worktree/removal.h"
#include "src/host/startup_error/startup_error.h"

#include <cstdio>
#include <fmt/format.h>
#include <cstdlib>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

namespace klavora::app {
namespace {

constexpr std::string_view kLogTarget = "klavora::app";
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Builds the context on a thread with a large stack, as its construction may recurse deeply.
app_config::Context build_context_on_own_thread() {
    struct Job {
        std::optional<app_config::Context> result;
        std::string error;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            auto* j = static_cast<Job*>(arg);
            pthread_setname_np(pthread_self(), "kl-context");
            try {
                j->result = app_config::build();
            } catch (const std::exception& e) {
                j->error = e.what();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) startup::fatal("spawn context thread", std::error_code(rc, std::generic_category()).message());
    pthread_join(thread, nullptr);
    if (!job.result) {
        std::fprintf(stderr, "the generated application context failed during creation: %s\n", job.error.c_str());
        std::_Exit(startup::kFatalStatus);
    }
    return std::move(*job.result);
}

// The shutdown after the pages' flush: nothing started by the application outlives it.
RunEvents::Options run_event_options() {
    RunEvents::Options options;
    options.steps = {
        {"sign-in", [](shell::App& app) { app_commands::cancel_login_on_shutdown(app.state()); }},
        {"setup runs", [](shell::App&) { app_commands::shutdown_services(); }},
        {"folder watcher",
         [](shell::App& app) {
             if (auto watcher = app.state().try_get<fs_watch::FsWatcher>()) watcher->stop();
         }},
        // Open transcript exports leave neither a temporary file nor half a destination.
        {"transcript exports", [](shell::App&) { fs_commands::cleanup_all_transcript_exports(); }},
        // Terminals keep their output for the next start, then end with their shells.
        {"terminals",
         [](shell::App& app) {
             if (auto terminals = app.state().try_get<pty::PtyManager>()) {
                 terminals->save_all_snapshots();
                 terminals->shutdown();
             }
         }},
        {"sidecar", [](shell::App& app) { app.state().get<sidecar::ManagedSidecar>()->shutdown(); }},
        {"editor",
         [](shell::App& app) {
             editor::shutdown_managed_editor(app.state().get<editor::ManagedEditor>(), std::chrono::seconds(12));
         }},
    };
    return options;
}

}  // namespace

int run() {
    startup::Options options;
    options.program = "Klavora";
    options.on_legacy_database = [](std::int64_t version) { startup_error::show_legacy_database_notice(version); };
    if (startup::prepare(options) == startup::Outcome::LegacyDatabase) return 0;
    app_commands::open_stores();

    std::vector<db::Project> projects;
    try {
        projects = db::Db().projects().list_projects();
    } catch (const std::exception&) {
        // Start-up goes on without the list.
    }
    std::vector<std::pair<std::filesystem::path, std::string>> legacy;
    std::vector<std::filesystem::path> project_root_paths;  // handed to the setup hook
    for (const auto& project : projects) {
        legacy.emplace_back(project.path, project.slug);
        project_root_paths.emplace_back(project.path);
    }
    worktree::migrate_legacy_worktrees(legacy);

    app_commands::install_services();
    shell::Builder builder;
    app_commands::manage_application_state([&](auto state) { builder.manage(std::move(state)); });
    // The single command handler of the web views, installed before the first page loads.
    builder.commands(app_commands::application_commands());
    builder.setup([paths = std::move(project_root_paths)](shell::App& app) { run_setup_hook(app, paths); });

    app_config::Context ctx = build_context_on_own_thread();

    std::unique_ptr<shell::App> app;
    try {
        app = builder.build(ctx);
    } catch (const std::exception& e) {
        logging::error(kLogTarget, "error while building Klavora", {{"error", e.what()}});
        startup::fatal("error while building Klavora", e.what());
    }

    auto event_options = run_event_options();
    event_options.send_to_sidecar = [app = app.get()](const std::string& line) {
        app->state().get<sidecar::ManagedSidecar>()->send(line);
    };
    auto events = std::make_shared<RunEvents>(std::move(event_options));
    int status = app->run([events](shell::App& a, shell::RunEvent& e) { (*events)(a, e); });
    logging::info(kLogTarget, "Klavora exited", {{"status", status}});
    // A second quit during the shutdown ends the process at once, without tearing the application
    // down under the shutdown thread.
    if (events->shutdown_unfinished()) std::_Exit(status);
    return status;
}

}  // namespace klavora::app
