// Inserting a clip's source span into a lane: gaps, length checks, retiming, holds and geometry.
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace klavora::editor::test_support;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MediaType;
namespace memory = platform::media::memory;

struct Lane {
    TestComposerServices services;
    std::unique_ptr<CompositionPass> pass = makePass(services);
    std::shared_ptr<platform::media::CompositionTrack> track = pass->composition->add_track(MediaType::video);
    MediaTime cursor = MediaTime::zero();

    bool insert(const Clip& clip, double sourceSeconds, std::optional<LeadingPictureHold> hold = std::nullopt) {
        services.addMovie(clip.mediaRef, sourceSeconds);
        auto source = TimelineComposer::loadSource(clip, MediaType::video, *pass);
        return TimelineComposer::insertClip(clip, *source.asset, source.track, *track, cursor, 30, hold);
    }
};

TEST(ComposerInsertion, GapsBeforeLateClipsAndCursorAtTheClipEnd) {
    Lane lane;
    ASSERT_TRUE(lane.insert(videoClip("a", "m", 0, 30), 10));
    ASSERT_EQ(lane.track->segments().size(), 1u);
    ASSERT_TRUE(lane.insert(videoClip("b", "m", 60, 30), 10));
    ASSERT_EQ(lane.track->segments().size(), 3u);
    EXPECT_TRUE(lane.track->segments()[1].is_empty());
    EXPECT_EQ(lane.track->segments()[1].target, MediaTimeRange(MediaTime(1, 1), MediaTime(1, 1)));
    EXPECT_EQ(lane.cursor, MediaTime(90, 30));
    EXPECT_TRUE(platform::media::validate(*lane.pass->composition).empty());
}

TEST(ComposerInsertion, SourceShortByMoreThanAQuarterSecondIsSkippedButItsGapStays) {
    LogCapture log;
    Lane lane;
    Clip exact = videoClip("a", "short", 0, 60);  // wants 2 s, 1.75 s available
    ASSERT_TRUE(lane.insert(exact, 1.75));
    EXPECT_EQ(lane.track->end(), MediaTime(7, 4));
    EXPECT_EQ(lane.cursor, MediaTime(60, 30));

    Clip tooShort = videoClip("b", "shorter", 90, 60);  // wants 2 s, 1.74 s available
    EXPECT_FALSE(lane.insert(tooShort, 1.74));
    EXPECT_EQ(lane.cursor, MediaTime(60, 30));
    EXPECT_EQ(lane.track->end(), MediaTime(90, 30));  // the gap for it stays
    ASSERT_EQ(log.count("source shorter"), 1);
    EXPECT_EQ(log.lines.back().message,
              "source shorter than the authored span — skipping clip. clipId=b mediaRef=shorter wanted=2.000s "
              "available=1.740s");
}

TEST(ComposerInsertion, SpeedDecidesSourceSpanAndScaling) {
    struct Case {
        double speed;
        std::int64_t sourceFrames;
        bool scaled;
    } cases[] = {{0.5, 30, true}, {0.01, 1, true}, {1.0000000001, 60, false}, {2, 120, true}};
    for (const Case& c : cases) {
        Lane lane;
        Clip clip = videoClip("a", "m", 0, 60);
        clip.speed = c.speed;
        ASSERT_TRUE(lane.insert(clip, 100)) << c.speed;
        ASSERT_EQ(lane.track->segments().size(), 1u);
        const auto& segment = lane.track->segments()[0];
        EXPECT_EQ(segment.source_range.duration(), MediaTime(c.sourceFrames, 30)) << c.speed;
        EXPECT_EQ(segment.target.duration(), MediaTime(60, 30)) << c.speed;
        EXPECT_EQ(lane.cursor, MediaTime(60, 30));
    }
}

TEST(ComposerInsertion, SpeedCurvesScalePieceByPiece) {
    Lane lane;
    Clip clip = videoClip("a", "m", 30, 90);
    clip.speed = 1;
    clip.speedCurve = SpeedCurve{{{0, 0.5}, {0.5, 0.5}, {0.51, 3}, {1, 3}}, std::nullopt};
    ASSERT_TRUE(lane.insert(clip, 100));
    const auto& segments = lane.track->segments();
    ASSERT_GT(segments.size(), 2u);  // gap + at least two scaled pieces
    EXPECT_EQ(lane.track->end(), MediaTime(120, 30));
    EXPECT_EQ(lane.cursor, MediaTime(120, 30));
    EXPECT_TRUE(platform::media::validate(*lane.pass->composition).empty());

    Lane constant;
    Clip steady = videoClip("b", "m", 0, 60);
    steady.speedCurve = SpeedCurve{{{0, 2}, {1, 2}}, std::nullopt};
    ASSERT_TRUE(constant.insert(steady, 100));
    EXPECT_EQ(constant.track->segments().size(), 1u);
}

TEST(ComposerInsertion, LeadingHoldStretchesTheFirstPictureOverALateStart) {
    Lane lane;
    Clip clip = videoClip("a", "late", 0, 30);
    LeadingPictureHold hold{MediaTime(1, 10), MediaTime(1, 30)};
    ASSERT_TRUE(lane.insert(clip, 10, hold));
    const auto& segments = lane.track->segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].source_range.start(), MediaTime(1, 10));
    EXPECT_EQ(segments[0].target.duration(), MediaTime(4, 30));  // 0 ... first picture end
    EXPECT_EQ(lane.track->end(), MediaTime(1, 1));
}

TEST(ComposerInsertion, ImagesStartTheirSourceAtZeroWithNegativeTrim) {
    Lane lane;
    lane.services.imageSizes["/media/img"] = {64, 64};
    Clip clip = videoClip("a", "img", 0, 30);
    clip.mediaType = MediaKind::image;
    clip.trimStartFrame = -15;
    auto source = TimelineComposer::loadSource(clip, MediaType::video, *lane.pass);
    ASSERT_EQ(source.status, SourceLoadOutcome::Status::loaded);
    ASSERT_TRUE(TimelineComposer::insertClip(clip, *source.asset, source.track, *lane.track, lane.cursor, 30, std::nullopt));
    EXPECT_EQ(lane.track->segments()[0].source_range.start(), MediaTime::zero());
}

TEST(ComposerInsertion, RefusedInsertionIsLoggedWithTheClipsNumbers) {
    LogCapture log;
    Lane lane;
    Clip clip = videoClip("a", "m", 0, 30);
    clip.trimStartFrame = -30;
    clip.speed = 1;
    EXPECT_FALSE(lane.insert(clip, 10));
    ASSERT_EQ(log.count("insertTimeRange failed"), 1);
    EXPECT_EQ(log.lines.back().message.rfind("insertTimeRange failed — skipping clip. clipId=a mediaRef=m trimStart=-30f "
                                             "durationFrames=30f speed=1.0 sourceSeconds=10.000 error=",
                                             0),
              0u)
        << log.lines.back().message;
}

TEST(ComposerInsertion, PitchAlgorithmFollowsRetimedClips) {
    Clip natural = videoClip("a", "m", 0, 30);
    Clip fast = natural;
    fast.speed = 2;
    fast.preservesPitch = false;
    Clip keeping = fast;
    keeping.preservesPitch = true;
    EXPECT_EQ(TimelineComposer::pitchAlgorithm({natural}), platform::media::PitchAlgorithm::spectral);
    EXPECT_EQ(TimelineComposer::pitchAlgorithm({natural, fast}), platform::media::PitchAlgorithm::varispeed);
    EXPECT_EQ(TimelineComposer::pitchAlgorithm({natural, fast, keeping}), platform::media::PitchAlgorithm::spectral);
}

TEST(ComposerInsertion, GeometryOfARotatedTrackStartsAtTheOrigin) {
    TestComposerServices services;
    auto pass = makePass(services);
    auto description = memory::movie(MediaTime(10, 1), {1920, 1080});
    description.tracks[0].preferred_transform = platform::media::AffineTransform{0, 1, -1, 0, 1080, 0};
    platform::media::AssetTrack rotated("/media/r", description.tracks[0]);
    TimelineComposer::recordClipGeometry(videoClip("a", "r", 0, 30), rotated, *pass);
    EXPECT_EQ(pass->clipNaturalSizes.at("a"), (platform::media::Size{1080, 1920}));
    const auto r = pass->clipTransforms.at("a").apply(platform::media::Rect{0, 0, 1920, 1080});
    EXPECT_DOUBLE_EQ(r.x, 0);
    EXPECT_DOUBLE_EQ(r.y, 0);

    description.tracks[0].natural_size = platform::media::Size{0, 1080};
    platform::media::AssetTrack empty("/media/e", description.tracks[0]);
    TimelineComposer::recordClipGeometry(videoClip("b", "e", 0, 30), empty, *pass);
    EXPECT_EQ(pass->clipNaturalSizes.count("b"), 0u);
}

}  // namespace
}  // namespace klavora::editor
