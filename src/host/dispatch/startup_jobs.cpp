#include "src/host/dispatch/startup_jobs.h"

#include "src/storage/db/pool.h"
#include "src/storage/settings/settings.h"
#include "src/base/text/text.h"

namespace klavora::dispatch::startup_jobs {
namespace {

constexpr std::string_view kKey = "warm_shell_env_enabled";

}  // namespace

bool warm_shell_env_enabled(const std::optional<std::string>& stored) {
    return !stored || text::trim_ascii(*stored) == "true";
}

bool warm_shell_env_switch() {
    db::PooledConn conn = db::write_conn();
    return warm_shell_env_enabled(settings::get(*conn, kKey));
}

bool warm_shell_env_switch(const db::PoolBundle& bundle) {
    db::PooledConn conn = db::write_conn(bundle);
    return warm_shell_env_enabled(settings::get(*conn, kKey));
}

}  // namespace klavora::dispatch::startup_jobs
