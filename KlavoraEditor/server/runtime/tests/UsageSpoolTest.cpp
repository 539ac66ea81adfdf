#include "KlavoraEditor/server/runtime/ProductMetrics.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace klavora::editor;

namespace {

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(UsageSpool, AppendRejectDisableAndRoll) {
    testsupport::TempDir dir;
    UsageSpool spool(dir / "usage");
    EXPECT_EQ(spool.append(""), UsageSpool::AppendOutcome::rejected);
    EXPECT_EQ(spool.append(std::string(2049, 'a')), UsageSpool::AppendOutcome::rejected);
    EXPECT_EQ(spool.append("a\nb"), UsageSpool::AppendOutcome::rejected);
    EXPECT_FALSE(std::filesystem::exists(dir / "usage"));
    EXPECT_EQ(spool.append(std::string(2048, 'a')), UsageSpool::AppendOutcome::appended);

    // An unterminated line left by an interrupted writer is closed first.
    std::ofstream(dir / "usage/events.jsonl", std::ios::app) << "partial";
    EXPECT_EQ(spool.append("next"), UsageSpool::AppendOutcome::appended);
    EXPECT_EQ(read(dir / "usage/events.jsonl"), std::string(2048, 'a') + "\npartial\nnext\n");

    std::ofstream(dir / "usage/events.jsonl", std::ios::trunc) << std::string(262000, 'x');
    EXPECT_EQ(spool.append(std::string(100, 'b')), UsageSpool::AppendOutcome::appended);
    EXPECT_EQ(spool.append(std::string(200, 'c')), UsageSpool::AppendOutcome::appendedAfterRoll);
    EXPECT_EQ(read(dir / "usage/events.jsonl"), std::string(200, 'c') + "\n");

    std::ofstream(dir / "usage/disabled");
    EXPECT_EQ(spool.append("z"), UsageSpool::AppendOutcome::disabled);
}

TEST(ProductMetrics, LinesAreFilteredSortedAndBucketed) {
    auto line = ProductMetrics::Recorder::encode(
        "export_finished",
        {{"codec", "h264"}, {"duration_ms", 1234.5678}, {"path", "/x"}, {"surface", "has space"}, {"mode", true}},
        1700000000000, "0.1.0");
    ASSERT_TRUE(line);
    EXPECT_EQ(*line,
              R"({"build":"release","editor":"0.1.0","event":"export_finished","props":{"codec":"h264","duration_ms":1234.568,"mode":true},"ts":1700000000000,"v":1})");
    EXPECT_FALSE(ProductMetrics::Recorder::encode("unknown_event", {}, 1, "0.1.0"));
    EXPECT_EQ(nlohmann::json::parse(*ProductMetrics::Recorder::encode("app_opened", {}, 1, ""))["editor"], "unknown");
    const std::pair<std::int64_t, std::int64_t> buckets[] = {{0, 0}, {-3, 0}, {1, 1}, {3, 2}, {7, 5}, {19, 10}, {20, 20},
                                                             {150, 100}, {499, 200}, {999, 500}, {1000, 1000}};
    for (auto [count, bucket] : buckets) EXPECT_EQ(ProductMetrics::bucket(count), bucket) << count;
    EXPECT_EQ(ProductMetrics::bucketMilliseconds(2e15), 1000000000000);
}

TEST(ProductMetrics, RecorderWritesOnlyAfterStart) {
    testsupport::TempDir dir;
    ProductMetrics::Recorder recorder;
    EXPECT_FALSE(recorder.record("app_opened", {}));
    recorder.start(std::make_shared<UsageSpool>(dir / "usage"), "headless", true);
    recorder.setVisible(true);
    recorder.setVisible(true);
    recorder.waitUntilWritten();
    auto text = read(dir / "usage/events.jsonl");
    EXPECT_NE(text.find(R"("launched_by":"zem","mode":"headless","trigger":"launch")"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);  // one launch, one reveal
}
