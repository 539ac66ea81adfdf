#include "src/workspaces/setup_runner/register.h"

namespace klavora::setup_runner {

std::string setup_run(dispatch::EventSink& events, const db::Db& db, const Hooks& hooks, const RunArgs& args) {
    auto reservation = control::reserve_or_join(args.workspace_id);
    if (auto* joined = std::get_if<control::Joined>(&reservation)) return joined->run_id;
    auto& started = std::get<control::Started>(reservation);
    Services services{db, &events, hooks.shell_env, hooks.routing_vars, hooks.shell};
    start(std::move(services), args, std::move(started.lease));
    return started.run_id;
}

void add_commands(dispatch::CommandTable& t, db::Db db, Hooks hooks) {
    t.add_inline("setup_run", [db, hooks](dispatch::Call& c) -> Json {
        auto args = c.arg<RunArgs>("args");
        return setup_run(c.app().events(), db, hooks, args);
    });
}

}  // namespace klavora::setup_runner
