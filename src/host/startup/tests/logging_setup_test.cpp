#include "src/host/startup/logging_setup.h"

#include "src/base/logging/logging.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>

namespace klavora::startup {
namespace {

using testsupport::EnvGuard;
using testsupport::TempDir;

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class InstalledLogTest : public ::testing::Test {
protected:
    TempDir tmp;
    EnvGuard env;
    void SetUp() override {
        env.set("KLAVORA_APP_DATA", (tmp / "app").string()).set("NO_COLOR", "1").unset("KLAVORA_LOG");
    }
    void TearDown() override { logging::uninstall_for_tests(); }
    std::filesystem::path log_file() const { return tmp / "app" / "logs" / "core.jsonl"; }
};

TEST_F(InstalledLogTest, FileLinesHaveTheirMembersInOrder) {
    install_logging();
    logging::warn("klavora::activity_menu", "activity menu could not start", {{"error", "no tray"}});
    logging::debug("klavora::app", "hidden at the default level");
    auto lines = lines_of(log_file());
    ASSERT_EQ(lines.size(), 1u);
    auto event = nlohmann::ordered_json::parse(lines[0]);
    std::vector<std::string> keys;
    for (auto& [k, v] : event.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "message", "error", "target"}));
    EXPECT_TRUE(std::regex_match(event["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z)")));
    EXPECT_EQ(event["level"], "WARN");
    EXPECT_EQ(event["message"], "activity menu could not start");
    EXPECT_EQ(event["error"], "no tray");
    EXPECT_EQ(event["target"], "klavora::activity_menu");
}

TEST_F(InstalledLogTest, SpansAndTypedFields) {
    env.set("KLAVORA_LOG", "debug");
    install_logging();
    {
        logging::Span outer("startup", {{"step", 5}});
        logging::Span inner("migrate");
        logging::debug("klavora::migration", "moved", {{"count", std::uint64_t{3}}, {"ok", true}, {"ratio", 0.5}});
    }
    logging::info("klavora::app", "after");
    auto lines = lines_of(log_file());
    ASSERT_EQ(lines.size(), 2u);
    auto event = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(event["count"], 3);
    EXPECT_EQ(event["ok"], true);
    EXPECT_EQ(event["span"]["name"], "migrate");
    ASSERT_EQ(event["spans"].size(), 2u);
    EXPECT_EQ(event["spans"][0]["name"], "startup");
    EXPECT_EQ(event["spans"][0]["step"], 5);
    EXPECT_FALSE(nlohmann::json::parse(lines[1]).contains("span"));
}

TEST_F(InstalledLogTest, InstallingTwiceIsRefused) {
    install_logging();
    EXPECT_THROW(install_logging(), std::runtime_error);
}

TEST_F(InstalledLogTest, UnavailableAppDataLeavesConsoleOnly) {
    env.unset("KLAVORA_APP_DATA").unset("HOME");
    ::testing::internal::CaptureStderr();
    install_logging();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "logging::jsonl_layer: app_data resolve failed: HOME not set\n");
    ::testing::internal::CaptureStdout();
    logging::info("klavora::app", "still logged", {{"n", 1}});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("INFO klavora::app: still logged n=1"), std::string::npos) << out;
}

}  // namespace
}  // namespace klavora::startup
