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
#include "src/power/keep_awake.h"
#include "src/pty/pty_manager.h"
#include "src/sidecar/managed_sidecar.h"
#include "src/startup/startup.h"
#include "src/workspace_bridge/workspace_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>

namespace {

constexpr std::string_view kLogTarget = "klavora::invoke";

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

    startup::Options options;
    options.program = "klavora-invoke";
    options.console_log = false;  // standard output is the protocol: logs go to the file only
    options.on_legacy_database = [](std::int64_t version) {
        std::fprintf(stderr, "%s\n", AppError::legacy_database(version).text().c_str());
    };
    if (startup::prepare(options) == startup::Outcome::LegacyDatabase) return 0;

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
