#include "platform/process/process.h"
#include "platform/tracking/memory/memory_object_tracker.h"
#include "platform/tracking/opencv/opencv_object_tracker.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace platform::tracking {
namespace {

namespace fs = std::filesystem;

class TrackingTest : public ::testing::Test {
protected:
    fs::path make(const std::string& name, const std::vector<std::string>& args) {
        const fs::path out = dir.path() / name;
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        process::SpawnOptions options;
        options.argv = argv;
        const auto result = process::run(options, std::chrono::seconds(60));
        EXPECT_TRUE(result.status.success()) << result.err;
        return out;
    }
    testsupport::TempDir dir;
    std::atomic<bool> notCancelled{false};
};

TEST_F(TrackingTest, FollowsAMovingSquare) {
    // A 40x40 test pattern moving right by 60 pixels a second over a dark picture.
    const fs::path movie = make("moving.mp4", {"-f", "lavfi", "-i", "color=0x203040:size=320x240:rate=30:duration=2",
                                               "-f", "lavfi", "-i", "testsrc=size=40x40:rate=30:duration=2",
                                               "-filter_complex", "[0][1]overlay=x='20+t*60':y=100",
                                               "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    std::vector<TrackingMoment> moments;
    for (int f = 0; f < 60; f += 5) moments.push_back({f, (f + 0.5) / 30.0});
    OpenCvObjectTracker tracker;
    std::vector<double> reports;
    const auto samples = tracker.track(movie, moments, {20 / 320.0, 100 / 240.0, 40 / 320.0, 40 / 240.0},
                                       [&](double p) { reports.push_back(p); }, notCancelled);
    ASSERT_EQ(samples.size(), moments.size());
    EXPECT_EQ(samples.front().frame, 0);
    int found = 0;
    for (const TrackedSample& sample : samples) {
        if (!sample.box) continue;
        ++found;
        const double expectedCenter = (20 + (sample.frame + 0.5) / 30.0 * 60 + 20) / 320.0;
        EXPECT_NEAR(sample.box->x + sample.box->width / 2, expectedCenter, 0.05) << sample.frame;
        EXPECT_NEAR(sample.box->y + sample.box->height / 2, 120 / 240.0, 0.05) << sample.frame;
    }
    EXPECT_GE(found, static_cast<int>(moments.size()) - 1);
    EXPECT_EQ(reports, (std::vector<double>{1.0, 1.0}));  // one batch of 12, then the end
}

TEST_F(TrackingTest, GivesUpForGoodAtACut) {
    // One second of the moving square, then a cut to a test pattern.
    const fs::path movie = make("cut.mp4", {"-f", "lavfi", "-i", "color=0x203040:size=320x240:rate=30:duration=1",
                                            "-f", "lavfi", "-i", "testsrc=size=40x40:rate=30:duration=1", "-f", "lavfi",
                                            "-i", "smptebars=size=320x240:rate=30:duration=1", "-filter_complex",
                                            "[0][1]overlay=x='20+t*60':y=100[a];[a][2]concat=n=2:v=1:a=0",
                                            "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    std::vector<TrackingMoment> moments;
    for (int f = 0; f < 60; f += 3) moments.push_back({f, (f + 0.5) / 30.0});
    OpenCvObjectTracker tracker;
    const auto samples =
        tracker.track(movie, moments, {20 / 320.0, 100 / 240.0, 40 / 320.0, 40 / 240.0}, {}, notCancelled);
    ASSERT_EQ(samples.size(), moments.size());
    for (const TrackedSample& sample : samples) {
        if (sample.frame < 30) {
            EXPECT_TRUE(sample.box) << sample.frame;
            EXPECT_FALSE(sample.startsShot) << sample.frame;
        } else {
            EXPECT_FALSE(sample.box) << sample.frame;
            EXPECT_EQ(sample.startsShot, sample.frame == 30) << sample.frame;  // the first moment of the new shot
        }
    }
}

TEST_F(TrackingTest, RefusesBadRequests) {
    const fs::path sound = make("sound.wav", {"-f", "lavfi", "-i", "sine=duration=1"});
    const fs::path movie = make("still.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                              "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    OpenCvObjectTracker tracker;
    const TrackingBox box{0.1, 0.1, 0.2, 0.2};
    EXPECT_THROW(tracker.track(movie, {}, box, {}, notCancelled), TrackingError);
    EXPECT_THROW(tracker.track(movie, {{0, 0}}, {0.9, 0.9, 0.2, 0.2}, {}, notCancelled), TrackingError);
    EXPECT_THROW(tracker.track(sound, {{0, 0}}, box, {}, notCancelled), TrackingError);
    EXPECT_THROW(tracker.track(dir.path() / "missing.mp4", {{0, 0}}, box, {}, notCancelled), TrackingError);
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(tracker.track(movie, {{0, 0}}, box, {}, cancelled), TrackingCancelled);
}

TEST(TrackingBoxTest, Usable) {
    EXPECT_TRUE((TrackingBox{0, 0, 1, 1}.isUsable()));
    EXPECT_TRUE((TrackingBox{-0.00005, 0, 1.0001, 1}.isUsable()));
    EXPECT_FALSE((TrackingBox{0.5, 0.5, 0.6, 0.1}.isUsable()));
    EXPECT_FALSE((TrackingBox{0, 0, 0, 0.1}.isUsable()));
    EXPECT_FALSE((TrackingBox{NAN, 0, 0.1, 0.1}.isUsable()));
}

TEST(MemoryTrackerTest, ScriptedBoxes) {
    MemoryObjectTracker tracker;
    tracker.script = {TrackingBox{0.2, 0.2, 0.1, 0.1}, std::nullopt};
    std::atomic<bool> no{false};
    const auto samples = tracker.track("x.mov", {{0, 0}, {5, 0.2}, {10, 0.4}, {15, 0.6}}, {0.1, 0.1, 0.1, 0.1}, {}, no);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0].box, (TrackingBox{0.1, 0.1, 0.1, 0.1}));
    EXPECT_EQ(samples[1].box, (TrackingBox{0.2, 0.2, 0.1, 0.1}));
    EXPECT_FALSE(samples[2].box);
    EXPECT_FALSE(samples[3].box);
}

} // namespace
} // namespace platform::tracking
