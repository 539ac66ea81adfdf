#include "platform/process/process.h"

#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace {

using platform::process::SpawnOptions;
using platform::process::Stdio;
using testsupport::TempDir;

const std::string kKlavora = std::string(KLAVORA_BUILD_BIN_DIR) + "/Klavora";

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

SpawnOptions klavora_options(const TempDir& tmp) {
    SpawnOptions options;
    options.argv = {kKlavora};
    options.cwd = tmp.path().string();
    options.env_set = {{"HOME", (tmp / "home").string()}, {"NO_COLOR", "1"}};
    options.env_unset = {"KLAVORA_APP_DATA", "KLAVORA_DATA_DIR", "KLAVORA_CONFIG_DIR", "XDG_DATA_HOME",
                         "KLAVORA_LOG", "DISPLAY", "WAYLAND_DISPLAY"};
    return options;
}

TEST(Startup, WithoutHomeStopsBeforeLoggingWithStatus101) {
    TempDir tmp;
    auto options = klavora_options(tmp);
    options.env_set.erase("HOME");
    options.env_unset.push_back("HOME");
    auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_TRUE(result.status.exited);
    EXPECT_EQ(result.status.code, 101);
    EXPECT_EQ(result.err, "resolve app data dir: HOME not set\n");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

TEST(Startup, PreparesFoldersAndLogBeforeTheShell) {
    TempDir tmp;
    auto options = klavora_options(tmp);
    std::filesystem::create_directories(tmp / "app");
    ::chmod((tmp / "app").c_str(), 0755);
    options.env_set["KLAVORA_APP_DATA"] = (tmp / "app").string();
    // Without a display the shell cannot be built: a fatal step after folders and logging.
    auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_EQ(result.status.code, 101);
    EXPECT_NE(result.err.find("error while building Klavora: "), std::string::npos) << result.err;
    EXPECT_EQ(mode_of(tmp / "app"), 0700);
    EXPECT_EQ(mode_of(tmp / "home" / "klavora"), 0755);

    std::ifstream log(tmp / "app" / "logs" / "core.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    auto first = nlohmann::json::parse(line);
    EXPECT_EQ(first["message"], "starting Klavora");
    EXPECT_EQ(first["target"], "klavora::app");
}

TEST(Startup, GoesOnWithoutTheTranscriptIndex) {
    TempDir tmp;
    auto options = klavora_options(tmp);
    options.env_set["KLAVORA_APP_DATA"] = (tmp / "app").string();
    // A folder where the index file belongs cannot be opened as a database.
    std::filesystem::create_directories(tmp / "app" / "transcript-index.db" / "x");
    auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_NE(result.err.find("error while building Klavora: "), std::string::npos) << result.err;

    std::ifstream log(tmp / "app" / "logs" / "core.jsonl");
    bool warned = false;
    for (std::string line; std::getline(log, line);) {
        auto event = nlohmann::json::parse(line);
        if (event["level"] == "WARN" &&
            event["message"].get<std::string>().rfind("transcript index unavailable: ", 0) == 0)
            warned = true;
    }
    EXPECT_TRUE(warned);
}

// The whole road: a window under a private X server, a clean exit on SIGTERM.
TEST(Startup, RunsTheEventLoopUnderXvfbAndExitsCleanly) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    TempDir tmp;
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());

    auto options = klavora_options(tmp);
    options.env_set["KLAVORA_APP_DATA"] = (tmp / "app").string();
    options.env_set["DISPLAY"] = xvfb.display();
    options.stdout_mode = Stdio::Null;
    options.stderr_mode = Stdio::Null;
    auto app = platform::process::spawn(options);

    bool ready = false;
    for (int i = 0; i < 600 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream log(tmp / "app" / "logs" / "core.jsonl");
        for (std::string line; std::getline(log, line);)
            ready = ready || line.find("\"event loop ready\"") != std::string::npos;
        if (app.try_wait()) break;
    }
    EXPECT_TRUE(ready);
    app.signal(SIGTERM);
    auto status = app.wait_for(std::chrono::seconds(30));
    if (!status) app.signal(SIGKILL);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
}

}  // namespace
