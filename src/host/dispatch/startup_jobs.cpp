#include "src/host/dispatch/startup_jobs.h"

#include "src/storage/db/pool.h"
#include "src/storage/settings/settings.h"

namespace klavora::dispatch::startup_jobs {
namespace {

constexpr std::string_view kKey = "warm_shell_env_enabled";

std::string_view trim(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

bool warm_shell_env_enabled(const std::optional<std::string>& stored) {
    return !stored || trim(*stored) == "true";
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
