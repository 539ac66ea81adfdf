#pragma once
// Runs a project's setup script once for one workspace: records the run, starts the script in a
// login shell in the workspace folder with the workspace environment, streams its output as
// "setup:event" events, keeps a capped copy, honours a stop by ending the whole process group,
// and records the outcome.

#include "src/workspaces/setup_runner/setup_run_args.h"
#include "src/workspaces/config/resolve.h"
#include "src/storage/db/db.h"
#include "src/host/dispatch/events.h"
#include "src/workspaces/setup_runner/control.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::setup_runner {

using RunArgs = SetupRunArgs;
using Json = dispatch::Json;

inline constexpr std::size_t kOutputCapBytes = 204800;

struct RoutingInput {
    std::string workspace_id;
    std::string workspace_path;
    std::string root_path;
    std::string workspace_name;
    std::optional<std::string> default_branch;
};

// What a run reaches of the application.
struct Services {
    db::Db db;
    dispatch::EventSink* events = nullptr;
    // The captured login-shell environment for scripts; empty when none was captured.
    std::function<config::EnvMap()> shell_env;
    // The workspace routing variables; `routing_vars` below when unset.
    std::function<config::EnvMap(const RoutingInput&)> routing_vars;
    // The shell that runs the script with "-l", "-c"; the user's login shell when empty.
    std::string shell;
};

// KLAVORA_WORKSPACE_NAME, KLAVORA_WORKSPACE_PATH, KLAVORA_ROOT_PATH, KLAVORA_PORT, KLAVORA_IS_LOCAL
// and, when given and not blank, KLAVORA_DEFAULT_BRANCH.
config::EnvMap routing_vars(const RoutingInput& input);
// A port per workspace for the life of the process: 55000, 55010, ...
std::uint16_t workspace_port(const std::string& workspace_id);

// The user's login shell: the passwd entry, else $SHELL, else /bin/sh.
std::string login_shell();

// Appends and keeps at most the last 204,800 bytes, cut at a character boundary.
void push_capped(std::string& buffer, std::string_view text);

// "setup:event" with the kind, the three ids and the members of `data` (an object) after them.
void emit(dispatch::EventSink& events, std::string_view kind, const std::string& workspace_id,
          const std::string& chat_id, const std::string& run_id, const Json& data);

// Marks the workspace ready again after a run that never started; failures are ignored.
void release_unstarted_workspace(const db::Db& db, const std::string& workspace_id);

// The whole run on the calling thread; the lease is released when it returns.
void run(const Services& services, const RunArgs& args, std::unique_ptr<control::RunLease> lease);

// Starts the run on a thread of its own and returns at once.
void start(Services services, RunArgs args, std::unique_ptr<control::RunLease> lease);

// Stops every live run and waits for all run threads (application exit, tests).
void shutdown();

}  // namespace klavora::setup_runner
