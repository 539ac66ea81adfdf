// klavora-invoke: the application's commands without a window, one JSON request per line on
// standard input and one JSON line per answer or event on standard output (see runner.h). It
// resolves the same folders, keeps the same logs and opens the same stores as Klavora.

#include "src/host/app_commands/app_commands.h"
#include "src/host/app_commands/composition.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/db/db.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/catalog.h"
#include "src/base/error/error.h"
#include "src/host/invoke/runner.h"
#include "src/base/logging/logging.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/host/startup/startup.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>

namespace {

constexpr std::string_view kLogTarget = "klavora::invoke";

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
        app_commands::open_stores();
        app_commands::install_services();
        dispatch::BasicHost host(writer);
        app_commands::manage_application_state([&](auto state) { host.state().manage(std::move(state)); });
        app_commands::wire_sidecar(host);
        dispatch::Dispatcher dispatcher(host, app_commands::application_commands());
        status = invoke::run(dispatcher, writer, std::cin);
        app_commands::shutdown_services();
        app_commands::cancel_login_on_shutdown(host.state());
        host.state().get<sidecar::ManagedSidecar>()->shutdown();
        host.runtime().shutdown();
    }
    logging::info(kLogTarget, "klavora-invoke finished");
    return status;
}
