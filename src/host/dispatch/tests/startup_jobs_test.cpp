#include "src/storage/db/db.h"
#include "src/host/dispatch/startup_jobs.h"
#include "src/storage/settings/settings.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::dispatch::startup_jobs {
namespace {

TEST(DispatchStartupJobs, WarmShellEnvironmentSwitch) {
    EXPECT_TRUE(warm_shell_env_enabled(std::nullopt));
    EXPECT_TRUE(warm_shell_env_enabled(std::string("true")));
    EXPECT_TRUE(warm_shell_env_enabled(std::string("  true\n")));
    for (const char* off : {"false", "1", "TRUE", "", "yes"}) EXPECT_FALSE(warm_shell_env_enabled(std::string(off))) << off;

    testsupport::TempDir dir;
    auto bundle = db::Db::open_file(dir.path() / "chat.db");
    {
        auto conn = db::write_conn(*bundle);
        settings::delete_(*conn, "warm_shell_env_enabled");
    }
    EXPECT_TRUE(warm_shell_env_switch(*bundle));
    {
        auto conn = db::write_conn(*bundle);
        settings::set(*conn, "warm_shell_env_enabled", " false ");
    }
    EXPECT_FALSE(warm_shell_env_switch(*bundle));
}

}  // namespace
}  // namespace klavora::dispatch::startup_jobs
