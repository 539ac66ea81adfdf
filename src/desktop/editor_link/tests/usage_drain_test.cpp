#include "src/desktop/editor_link/usage_drain.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace klavora::editor_usage;

namespace {

constexpr std::int64_t kNow = 1800000000000;

std::string line(const std::string& event, std::int64_t ts = kNow - 30000, const std::string& extra = "") {
    return "{\"v\":1,\"event\":\"" + event + "\",\"ts\":" + std::to_string(ts) +
           ",\"editor\":\"0.1.0\",\"build\":\"release\",\"props\":{\"codec\":\"h264\",\"duration_ms\":1200,"
           "\"path\":\"/x\",\"surface\":\"ui\"" + extra + "}}";
}

}  // namespace

TEST(EditorUsageDrain, ForwardsOnlyAllowedPropertiesAndValidLines) {
    testsupport::TempDir dir;
    EXPECT_EQ(drain_spool(dir / "usage", 200, kNow).to_json().dump(), R"({"events":[],"remaining":false})");
    EXPECT_FALSE(std::filesystem::exists(dir / "usage"));
    std::filesystem::create_directories(dir / "usage");
    std::ofstream(dir / "usage/events.jsonl") << line("export_finished") << "\n"
                                              << line("export_finished", kNow + 60001) << "\n"
                                              << R"({"v":2,"event":"app_opened"})" << "\n"
                                              << R"({"v":"1","event":"app_opened"})" << "\n"
                                              << R"({"v":1,"event":"unknown"})" << "\n"
                                              << "   \n"
                                              << line("export_finished", kNow, ",\"mode\":\"has space\"");  // no final newline
    std::ofstream(dir / "usage/disabled");
    auto batch = drain_spool(dir / "usage", 200, kNow);
    ASSERT_EQ(batch.events.size(), 3u);
    EXPECT_EQ(batch.events[0].dump(),
              R"({"event":"desktop_editor_export_finished","properties":{"codec":"h264","surface":"ui","duration_ms":1200,"editor_version":"0.1.0","editor_build":"release"},"timestampMs":1799999970000})");
    EXPECT_TRUE(batch.events[1]["timestampMs"].is_null());
    EXPECT_FALSE(batch.events[2]["properties"].contains("mode"));
    EXPECT_FALSE(batch.remaining);
    EXPECT_FALSE(std::filesystem::exists(dir / "usage/disabled"));
    EXPECT_FALSE(std::filesystem::exists(dir / "usage/events.jsonl"));
}

TEST(EditorUsageDrain, LimitsKeepTheRestForTheNextDrainAndDiscardDisables) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir / "usage");
    {
        std::ofstream out(dir / "usage/events.jsonl");
        for (int i = 0; i < 250; ++i) out << line("app_opened", kNow - i) << "\n";
    }
    auto first = drain_spool(dir / "usage", event_limit(std::nullopt), kNow);
    EXPECT_EQ(first.events.size(), 200u);
    EXPECT_TRUE(first.remaining);
    EXPECT_FALSE(std::filesystem::exists(dir / "usage/events.jsonl"));
    auto second = drain_spool(dir / "usage", 200, kNow);
    EXPECT_EQ(second.events.size(), 50u);
    EXPECT_EQ(second.events[0]["timestampMs"], kNow - 200);
    EXPECT_EQ(event_limit(0), 1u);
    EXPECT_EQ(event_limit(100000), 500u);

    std::ofstream(dir / "usage/events.jsonl") << std::string(4194305, 'x');
    std::filesystem::create_symlink(dir / "elsewhere", dir / "usage/events.1.jsonl");
    EXPECT_TRUE(drain_spool(dir / "usage", 200, kNow).events.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "usage/events.jsonl"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "usage/events.1.jsonl"));

    std::ofstream(dir / "usage/events.jsonl") << line("app_opened") << "\n";
    discard_spool(dir / "usage");
    EXPECT_TRUE(std::filesystem::exists(dir / "usage/disabled"));
    EXPECT_FALSE(std::filesystem::exists(dir / "usage/events.jsonl"));
    EXPECT_TRUE(is_identifier("a:b_c-d.e"));
    EXPECT_FALSE(is_identifier("-a"));
    EXPECT_FALSE(is_identifier(std::string(65, 'a')));
}
