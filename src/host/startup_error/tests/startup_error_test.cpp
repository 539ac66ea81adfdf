#include "src/host/startup_error/startup_error.h"

#include "platform/process/process.h"
#include "src/storage/sqlite/sqlite.h"

#include <sqlite3.h>

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using klavora::startup_error::legacy_database_notice_text;
using klavora::startup_error::show_legacy_database_notice;

TEST(StartupErrorNotice, TextNamesTheVersionAndTheDatabase) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (tmp / "app").string());
    std::string text = legacy_database_notice_text(7);
    EXPECT_EQ(text, "Your saved data has been left intact.\n\nThis database uses an older format (version 7) that this "
                    "version of Klavora cannot migrate automatically. Contact Klavora support for help recovering "
                    "access. Keep the database and workspace folders in place.\n\nDatabase: " +
                        (tmp / "app" / "chat.db").string());
}

TEST(StartupErrorNotice, UnresolvableFolderFallsBackToAPhrase) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::ofstream(tmp / "file") << "x";
    env.set("KLAVORA_APP_DATA", (tmp / "file" / "app").string());
    std::string text = legacy_database_notice_text(1);
    EXPECT_EQ(text.substr(text.rfind("Database: ")), "Database: the Klavora application data folder");
}

TEST(StartupErrorNotice, ReturnsAtOnceWithoutADisplayOrOffTheMainThread) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("KLAVORA_APP_DATA", (tmp / "app").string()).unset("DISPLAY").unset("WAYLAND_DISPLAY");
    auto start = std::chrono::steady_clock::now();
    std::thread([] { show_legacy_database_notice(3); }).join();
    show_legacy_database_notice(3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace

namespace {

// The whole start-up with a legacy database that still holds data: no window, status 0, file untouched.
TEST(StartupErrorNotice, StartupStopsWithStatusZeroAndKeepsTheLegacyDatabase) {
    testsupport::TempDir tmp;
    std::filesystem::create_directories(tmp / "app");
    std::filesystem::create_directories(tmp / "home");
    std::string file = (tmp / "app" / "chat.db").string();
    klavora::sqlite::Conn::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 1000)
        ->exec("CREATE TABLE chats (id TEXT); INSERT INTO chats VALUES ('c'); PRAGMA user_version = 1;");
    platform::process::SpawnOptions options;
    options.argv = {std::string(KLAVORA_BUILD_BIN_DIR) + "/Klavora"};
    options.cwd = tmp.path().string();
    options.env_set = {{"HOME", (tmp / "home").string()}, {"KLAVORA_APP_DATA", (tmp / "app").string()},
                       {"NO_COLOR", "1"}};
    options.env_unset = {"KLAVORA_DATA_DIR", "KLAVORA_CONFIG_DIR", "XDG_DATA_HOME", "KLAVORA_LOG", "DISPLAY",
                         "WAYLAND_DISPLAY"};
    auto before = std::filesystem::file_size(file);
    auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, 0) << result.err;
    EXPECT_EQ(std::filesystem::file_size(file), before);
    std::ifstream log(tmp / "app" / "logs" / "core.jsonl");
    std::string all((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(all.find("startup stopped to preserve legacy database"), std::string::npos);
}

}  // namespace
