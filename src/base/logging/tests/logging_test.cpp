#include "src/base/logging/logging.h"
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

}  // namespace
}  // namespace klavora::logging
