#pragma once
// Registers `setup_run`: starts the workspace's setup script, or joins the run in progress.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/workspaces/setup_runner/runner.h"

namespace klavora::setup_runner {

// What the runs of this table use besides the database; the events go to the calling host.
struct Hooks {
    std::function<config::EnvMap()> shell_env;
    std::function<config::EnvMap(const RoutingInput&)> routing_vars;
    std::string shell;
};

// `db` defaults to the process-wide pools; tests pass a database of their own.
void add_commands(dispatch::CommandTable& table, db::Db db = db::Db(), Hooks hooks = {});

// The body of `setup_run`: answers the run id of the new or joined run.
std::string setup_run(dispatch::EventSink& events, const db::Db& db, const Hooks& hooks, const RunArgs& args);

}  // namespace klavora::setup_runner
