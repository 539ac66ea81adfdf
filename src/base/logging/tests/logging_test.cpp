#include "src/base/logging/logging.h"
#include "src/base/logging/setup.h"
#include "src/base/logging/size_ring.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

namespace klavora::logging {
namespace {

using testsupport::EnvGuard;
using testsupport::TempDir;

std::vector<std::string> lines_of(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string content_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SizeRingAppender, EndsEveryBufferWithExactlyOneLineFeed) {
    TempDir tmp;
    SizeRingAppender appender(tmp / "logs" / "core.jsonl");
    EXPECT_EQ(appender.write("{\"a\":1}"), 7u);
    appender.write("{\"b\":2}\n");
    EXPECT_EQ(content_of(tmp / "logs" / "core.jsonl"), "{\"a\":1}\n{\"b\":2}\n");
    EXPECT_EQ(appender.backup_path(), tmp / "logs" / "core.jsonl.1");
}

TEST(SizeRingAppender, RotatesWhenAWriteReachesTheLimitExactly) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "logs");
    std::ofstream(tmp / "logs" / "core.jsonl.1") << "stale backup\n";
    SizeRingAppender appender(tmp / "logs" / "core.jsonl", 10);
    appender.write("12345");     // 6 bytes with the line feed: below the limit
    appender.write("abc");       // 10 bytes: rotates
    EXPECT_EQ(content_of(tmp / "logs" / "core.jsonl.1"), "12345\nabc\n");
    EXPECT_EQ(content_of(tmp / "logs" / "core.jsonl"), "");
    appender.write("next");
    EXPECT_EQ(content_of(tmp / "logs" / "core.jsonl"), "next\n");
}

TEST(SizeRingAppender, ConcurrentWritersKeepEveryLineWhole) {
    TempDir tmp;
    SizeRingAppender appender(tmp / "core.jsonl", 4096);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) appender.write(fmt::format("{{\"thread\":{},\"i\":{}}}\n", t, i));
        });
    for (auto& th : threads) th.join();
    std::size_t total = 0;
    for (auto file : {tmp / "core.jsonl", tmp / "core.jsonl.1"}) {
        for (const auto& line : lines_of(file)) {
            EXPECT_TRUE(nlohmann::json::accept(line)) << line;
            ++total;
        }
    }
    EXPECT_GT(total, 0u);
    EXPECT_LE(std::filesystem::file_size(tmp / "core.jsonl.1"), 4096u + 64u);
}

TEST(Filter, DirectivesAndFallback) {
    struct Case {
        const char* env;  // nullptr: unset
        Level level;
        const char* target;
        bool expected;
    };
    const Case cases[] = {
        {nullptr, Level::Info, "klavora::db", true},
        {nullptr, Level::Debug, "klavora::db", false},
        {"debug", Level::Debug, "klavora::db", true},
        {"debug", Level::Trace, "klavora::db", false},
        {"warn,klavora::db=trace", Level::Trace, "klavora::db::pool", true},
        {"warn,klavora::db=trace", Level::Info, "klavora::dbx", false},
        {"warn,klavora::db=trace", Level::Warn, "klavora::app", true},
        {"info,klavora=off", Level::Error, "klavora::app", false},
        {"not a level", Level::Info, "klavora::app", true},     // invalid: falls back to info
        {"not a level", Level::Debug, "klavora::app", false},
        {"klavora::db=", Level::Info, "klavora::app", true},
        {"", Level::Info, "klavora::app", true},
        {"off", Level::Error, "klavora::app", false},
    };
    for (const auto& c : cases) {
        EnvGuard env;
        if (c.env) env.set("KLAVORA_LOG", c.env);
        else env.unset("KLAVORA_LOG");
        EXPECT_EQ(Filter::from_env().enabled(c.level, c.target), c.expected)
            << (c.env ? c.env : "(unset)") << " " << static_cast<int>(c.level) << " " << c.target;
    }
}

class InstalledLogTest : public ::testing::Test {
protected:
    TempDir tmp;
    EnvGuard env;
    void SetUp() override {
        env.set("KLAVORA_APP_DATA", (tmp / "app").string()).set("NO_COLOR", "1").unset("KLAVORA_LOG");
    }
    void TearDown() override { uninstall_for_tests(); }
    std::filesystem::path log_file() const { return tmp / "app" / "logs" / "core.jsonl"; }
};

TEST_F(InstalledLogTest, FileLinesHaveTheirMembersInOrder) {
    install();
    warn("klavora::activity_menu", "activity menu could not start", {{"error", "no tray"}});
    debug("klavora::app", "hidden at the default level");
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
    install();
    {
        Span outer("startup", {{"step", 5}});
        Span inner("migrate");
        debug("klavora::migration", "moved", {{"count", std::uint64_t{3}}, {"ok", true}, {"ratio", 0.5}});
    }
    info("klavora::app", "after");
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
    install();
    EXPECT_THROW(install(), std::runtime_error);
}

TEST_F(InstalledLogTest, UnavailableAppDataLeavesConsoleOnly) {
    env.unset("KLAVORA_APP_DATA").unset("HOME");
    testing::internal::CaptureStderr();
    install();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "logging::jsonl_layer: app_data resolve failed: HOME not set\n");
    testing::internal::CaptureStdout();
    info("klavora::app", "still logged", {{"n", 1}});
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("INFO klavora::app: still logged n=1"), std::string::npos) << out;
}

}  // namespace
}  // namespace klavora::logging
