// klavora-invoke: the application's commands without a window, one JSON request per line on
// standard input and one JSON line per answer or event on standard output (see runner.h). It
// resolves the same folders, keeps the same logs and opens the same stores as Klavora.

#include "src/activity_menu/activity_menu_state.h"
#include "src/app_commands/app_commands.h"
#include "src/app_home/app_home.h"
#include "src/db/db.h"
#include "src/dictation/dictation_lease.h"
#include "src/dispatch/basic_host.h"
#include "src/dispatch/catalog.h"
#include "src/editor/managed_editor.h"
#include "src/error/error.h"
#include "src/file_search/search_index.h"
#include "src/fs_watch/fs_watcher.h"
#include "src/invoke/runner.h"
#include "src/logging/logging.h"
#include "src/logging/setup.h"
#include "src/migration/migration.h"
#include "src/power/keep_awake.h"
#include "src/pty/pty_manager.h"
#include "src/sidecar/managed_sidecar.h"
#include "src/transcript_index/index_store.h"
#include "src/workspace_bridge/workspace_bridge.h"
#include "src/zem_reads/turns.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>

namespace {

constexpr std::string_view kLogTarget = "klavora::invoke";
constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const char* label, const char* description) {
    std::fprintf(stderr, "%s: %s\n", label, description);
    std::exit(kFatalStatus);
}

void register_managed_state(klavora::shell::ManagedState& state) {
    using namespace klavora;
    state.manage(std::make_shared<sidecar::ManagedSidecar>());
    state.manage(std::make_shared<editor::ManagedEditor>());
    state.manage(std::make_shared<pty::PtyManager>());
    state.manage(std::make_shared<fs_watch::FsWatcher>());
    state.manage(std::make_shared<file_search::SearchIndex>());
    state.manage(std::make_shared<power::KeepAwake>());
    state.manage(std::make_shared<dictation::DictationLease>());
    state.manage(std::make_shared<activity_menu::ActivityMenuState>());
    state.manage(workspace_bridge::default_services());
}

// `--catalog`: one JSON line per application command, with whether its body is built yet.
int print_catalog() {
    using namespace klavora::dispatch;
    auto table = klavora::app_commands::application_commands();
    for (const auto& e : catalog()) {
        Json line = {{"cmd", e.name},
                     {"mode", mode_name(e.mode)},
                     {"handler", e.handler},
                     {"registered", table->find(e.name) != nullptr}};
        std::cout << line.dump() << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace klavora;
    std::ios::sync_with_stdio(false);
    if (argc > 1 && std::string_view(argv[1]) == "--catalog") return print_catalog();

    try {
        app_home::normalize_user_data_case();
    } catch (const std::exception&) {
        // Best effort, as in the application.
    }
    try {
        app_home::app_data();
    } catch (const std::exception& e) {
        fatal("resolve app data dir", e.what());
    }
    try {
        app_home::user_data();
    } catch (const std::exception& e) {
        fatal("resolve user data dir", e.what());
    }
    // Standard output is the protocol: logs go to the file only.
    logging::set_console_enabled(false);
    try {
        logging::install();
    } catch (const std::exception& e) {
        fatal("failed to set global default subscriber", e.what());
    }
    logging::set_console_enabled(false);
    logging::info(kLogTarget, "starting klavora-invoke");
    try {
        app_home::repair_permissions();
    } catch (const std::exception& e) {
        fatal("repair permissions", e.what());
    }

    // The same order as Klavora's start-up: stored data in the current layout, then the database.
    try {
        migration::ensure_migrated();
    } catch (const std::exception& e) {
        fatal("ensure migrated", e.what());
    }
    try {
        app_home::repair_permissions();
    } catch (const std::exception& e) {
        fatal("repair permissions", e.what());
    }
    try {
        db::Db::open();
    } catch (const AppError& e) {
        if (e.kind() == AppError::Kind::LegacyDatabase) {
            logging::error(kLogTarget, "startup stopped to preserve legacy database", {{"version", e.version()}});
            std::fprintf(stderr, "%s\n", e.text().c_str());
            return 0;
        }
        fatal("open chat db", e.text().c_str());
    } catch (const std::exception& e) {
        fatal("open chat db", e.what());
    }

    try {
        transcript_index::set_sources(zem_reads::transcript_sources(db::Db()));
        transcript_index::open();
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("transcript index unavailable: {}", e.what()));
    }

    invoke::LineWriter writer(std::cout);
    int status = 0;
    {
        dispatch::BasicHost host(writer);
        register_managed_state(host.state());
        workspace_bridge::wire_sidecar(host);
        dispatch::Dispatcher dispatcher(host, app_commands::application_commands());
        status = invoke::run(dispatcher, writer, std::cin);
        host.state().get<sidecar::ManagedSidecar>()->shutdown();
        host.runtime().shutdown();
    }
    logging::info(kLogTarget, "klavora-invoke finished");
    return status;
}
