// Records and small shared operations of the composition builder.
#include "KlavoraEditor/engine/composer/ColorFromHex.h"
#include "KlavoraEditor/engine/composer/IntervalSchedule.h"
#include "KlavoraEditor/engine/composer/StillCarrierPlan.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/composer/UncomposableTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace klavora::editor {
namespace {

using platform::media::MediaTime;

TEST(ComposerShared, NormalizedVolumeKeyframesKeepsTheLastKeyPerFrameWithinTheClip) {
    std::vector<Keyframe<double>> keys = {{5, 1}, {-1, 2}, {5, 3, Interpolation::smooth}, {20, 4}, {10, 5}};
    auto out = TimelineComposer::normalizedVolumeKeyframes(keys, 10);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame, 5);
    EXPECT_EQ(out[0].value, 3);
    EXPECT_EQ(out[0].interpolationOut, Interpolation::smooth);
    EXPECT_EQ(out[1].frame, 10);
    EXPECT_EQ(out[1].value, 5);
    EXPECT_TRUE(TimelineComposer::normalizedVolumeKeyframes({}, 10).empty());
    // Both ends stay.
    EXPECT_EQ(TimelineComposer::normalizedVolumeKeyframes({{0, 1}, {10, 2}, {11, 3}}, 10).size(), 2u);
}

TEST(ComposerShared, SortByStartFrameIsStable) {
    std::vector<Clip> clips(4);
    const std::int64_t starts[] = {30, 10, 30, 10};
    for (int i = 0; i < 4; ++i) {
        clips[i].id = std::to_string(i);
        clips[i].startFrame = starts[i];
    }
    TimelineComposer::sortClipsByStartFrame(clips);
    std::vector<std::string> ids;
    for (const Clip& c : clips) ids.push_back(c.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "0", "2"}));
}

TEST(ComposerShared, SourceLoadKeysDifferByEveryField) {
    std::unordered_set<SourceLoadKey> keys;
    keys.insert({"img", "video", 1800});
    keys.insert({"img", "video", 3600});
    keys.insert({"img", "audio", 1800});
    keys.insert({"img", "video", 1800});
    EXPECT_EQ(keys.size(), 3u);
}

TEST(ComposerShared, UncomposableTimelineDescribesItsReason) {
    UncomposableTimeline error("fps=0 size=1920x1080");
    EXPECT_STREQ(error.what(), "The timeline is not valid: fps=0 size=1920x1080");
    EXPECT_EQ(error.reason(), "fps=0 size=1920x1080");
}

TEST(ComposerShared, ConstantResolversAnswerNothing) {
    EXPECT_FALSE(TimelineComposer::noSourceSize()("a"));
    EXPECT_FALSE(TimelineComposer::noTimeline()("a"));
}

TEST(ComposerShared, PanGainsFollowTheTable) {
    struct Case {
        double pan, left, right;
    } cases[] = {{-2, 1, 0}, {-1, 1, 0}, {-0.5, 1, 0.5}, {0, 1, 1}, {0.25, 0.75, 1}, {1, 0, 1}, {3, 0, 1},
                 {std::numeric_limits<double>::quiet_NaN(), 1, 1}, {std::numeric_limits<double>::infinity(), 1, 1}};
    for (const Case& c : cases) {
        auto [l, r] = TimelineComposer::panGains(c.pan);
        EXPECT_DOUBLE_EQ(l, c.left) << c.pan;
        EXPECT_DOUBLE_EQ(r, c.right) << c.pan;
    }
}

TEST(ComposerShared, ColorFromHexAcceptsThreeSixOrEightDigits) {
    auto red = colorFromHex(" #FF0000 ");
    ASSERT_TRUE(red);
    EXPECT_EQ(red->red, 1);
    EXPECT_EQ(red->green, 0);
    auto shortForm = colorFromHex("0f0");
    ASSERT_TRUE(shortForm);
    EXPECT_EQ(shortForm->green, 1);
    auto withAlpha = colorFromHex("#00000080");
    ASSERT_TRUE(withAlpha);
    EXPECT_NEAR(withAlpha->alpha, 128.0 / 255, 1e-12);
    for (const char* bad : {"", "#", "#12345", "##FFF", "GGGGGG", "#FFFFFFF"}) EXPECT_FALSE(colorFromHex(bad)) << bad;
}

TEST(ComposerShared, CarrierPixelsFitAndStayEven) {
    EXPECT_EQ(StillCarrierPlan::carrierPixels(1920, 1080), (platform::media::Size{1920, 1080}));
    EXPECT_EQ(StillCarrierPlan::carrierPixels(8192, 4097), (platform::media::Size{4096, 2048}));
    EXPECT_EQ(StillCarrierPlan::carrierPixels(1921, 1), (platform::media::Size{1920, 2}));
    EXPECT_EQ(StillCarrierPlan::carrierPixels(std::nan(""), -4), (platform::media::Size{2, 2}));
}

TEST(ComposerShared, IntervalSweepCutsWhereTheActiveSetChanges) {
    using Span = IntervalSchedule::Span;
    std::vector<Span> entries = {{MediaTime(0, 30), MediaTime(60, 30)},
                                 {MediaTime(30, 30), MediaTime(90, 30)},
                                 {MediaTime(-10, 30), MediaTime(10, 30)}};
    std::size_t reserved = 0;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::vector<std::size_t>>> out;
    IntervalSchedule::sweep(
        entries, MediaTime(0, 30), MediaTime(120, 30), [&](std::size_t n) { reserved = n; },
        [&](const MediaTime& s, const MediaTime& e, const std::vector<std::size_t>& active) {
            out.emplace_back(s.value(), e.value(), active);
        });
    using Row = std::tuple<std::int64_t, std::int64_t, std::vector<std::size_t>>;
    std::vector<Row> expected = {Row{0, 10, {0, 2}}, Row{10, 30, {0}}, Row{30, 60, {0, 1}}, Row{60, 90, {1}},
                                 Row{90, 120, {}}};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(reserved, 5u);

    // Clips in time order with a transition's overlap and a cut where one ends as the next starts.
    out.clear();
    IntervalSchedule::sweep(
        {{MediaTime(0, 30), MediaTime(45, 30)}, {MediaTime(40, 30), MediaTime(90, 30)}, {MediaTime(90, 30), MediaTime(120, 30)}},
        MediaTime(0, 30), MediaTime(120, 30), [&](std::size_t n) { reserved = n; },
        [&](const MediaTime& s, const MediaTime& e, const std::vector<std::size_t>& active) {
            out.emplace_back(s.value(), e.value(), active);
        });
    expected = {Row{0, 40, {0}}, Row{40, 45, {0, 1}}, Row{45, 90, {1}}, Row{90, 120, {2}}};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(reserved, 4u);

    bool emitted = false;
    IntervalSchedule::sweep(
        entries, MediaTime(5, 30), MediaTime(5, 30), [&](std::size_t n) { reserved = n; },
        [&](const MediaTime&, const MediaTime&, const std::vector<std::size_t>&) { emitted = true; });
    EXPECT_EQ(reserved, 0u);
    EXPECT_FALSE(emitted);
}

}  // namespace
}  // namespace klavora::editor
