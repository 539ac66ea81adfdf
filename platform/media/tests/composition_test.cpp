#include "platform/media/composition.h"
#include "platform/media/media_error.h"
#include "platform/media/memory/memory_asset_loader.h"

#include <gtest/gtest.h>

namespace platform::media {
namespace {

MediaTime frames(std::int64_t n) { return MediaTime(n, 30); }
MediaTimeRange frame_range(std::int64_t start, std::int64_t count) {
    return MediaTimeRange(frames(start), frames(count));
}

class CompositionTest : public ::testing::Test {
protected:
    Asset movie{"/media/movie.mov", memory::movie(MediaTime(10, 1))};
    std::shared_ptr<const AssetTrack> video = movie.tracks(MediaType::video).at(0);
    std::shared_ptr<const AssetTrack> audio = movie.tracks(MediaType::audio).at(0);
    Composition composition;
    std::shared_ptr<CompositionTrack> track = composition.add_track(MediaType::video);

    // (target start, target end, source start or -1 for empty) in frames, for compact expectations.
    std::vector<std::tuple<double, double, double>> layout() const {
        std::vector<std::tuple<double, double, double>> out;
        for (const CompositionSegment& s : track->segments())
            out.emplace_back(s.target.start().seconds() * 30, s.target.end().seconds() * 30,
                             s.is_empty() ? -1 : s.source_range.start().seconds() * 30);
        return out;
    }
};

TEST_F(CompositionTest, InsertionsPlaceGapsSplitAndShift) {
    track->insert_time_range(frame_range(0, 30), video, frames(0));
    track->insert_empty_time_range(frame_range(30, 15));
    track->insert_time_range(frame_range(100, 30), video, frames(45));
    // Inserting in the middle of the first segment splits it and moves everything after it.
    track->insert_time_range(frame_range(200, 10), video, frames(10));
    using L = std::vector<std::tuple<double, double, double>>;
    EXPECT_EQ(layout(), (L{{0, 10, 0}, {10, 20, 200}, {20, 40, 10}, {40, 55, -1}, {55, 85, 100}}));
    EXPECT_EQ(track->end(), frames(85));
    // An insertion past the end first fills the distance with empty time.
    track->insert_time_range(frame_range(0, 5), video, frames(90));
    EXPECT_TRUE(track->segments().at(5).is_empty());
    EXPECT_EQ(track->segments().at(5).target, frame_range(85, 5));
    EXPECT_EQ(composition.duration(), frames(95));
    EXPECT_TRUE(validate(composition).empty());
    EXPECT_EQ(track->natural_size(), (Size{1920, 1080}));
}

TEST_F(CompositionTest, RefusedInsertionsChangeNothing) {
    track->insert_time_range(frame_range(0, 30), video, frames(0));
    TrackDescription refusing = memory::video_track(1, MediaTime(10, 1), {640, 480}, 30);
    refusing.insertable = false;
    auto locked = std::make_shared<const AssetTrack>("/media/locked.mov", refusing);
    struct Case {
        const char* name;
        std::shared_ptr<const AssetTrack> source;
        MediaTimeRange range;
        MediaTime at;
    };
    const Case cases[] = {
        {"no source", nullptr, frame_range(0, 10), frames(0)},
        {"audio into video", audio, frame_range(0, 10), frames(0)},
        {"source refuses", locked, frame_range(0, 10), frames(0)},
        {"empty range", video, frame_range(0, 0), frames(0)},
        {"negative range", video, MediaTimeRange(frames(0), frames(-3)), frames(0)},
        {"starts after the media", video, frame_range(300, 10), frames(0)},
        {"before zero", video, frame_range(0, 10), frames(-1)},
        {"invalid time", video, frame_range(0, 10), MediaTime::invalid()},
        {"indefinite range", video, MediaTimeRange(frames(0), MediaTime::indefinite()), frames(0)},
    };
    for (const Case& c : cases) {
        try {
            track->insert_time_range(c.range, c.source, c.at);
            ADD_FAILURE() << c.name;
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaError::Code::invalid_operation) << c.name;
        }
        ASSERT_EQ(track->segments().size(), 1u) << c.name;
        EXPECT_EQ(track->end(), frames(30)) << c.name;
    }
    EXPECT_THROW(track->insert_empty_time_range(frame_range(0, 0)), MediaError);
}

TEST_F(CompositionTest, ScalingRetimesAndMovesLaterMedia) {
    track->insert_time_range(frame_range(0, 30), video, frames(0));
    track->insert_time_range(frame_range(60, 30), video, frames(30));
    // Slow the first second down to two seconds: half speed.
    ASSERT_TRUE(track->scale_time_range(frame_range(0, 30), frames(60)));
    EXPECT_EQ(track->segments().at(0).target, frame_range(0, 60));
    EXPECT_EQ(track->segments().at(0).source_range, frame_range(0, 30));
    EXPECT_EQ(track->segments().at(1).target, frame_range(60, 30));
    EXPECT_EQ(track->segments().at(0).source_time(frames(30)), frames(15));
    EXPECT_EQ(track->segments().at(1).source_time(frames(75)), frames(75));
    // A range cutting through segments splits them at its edges.
    ASSERT_TRUE(track->scale_time_range(frame_range(45, 30), frames(10)));
    using L = std::vector<std::tuple<double, double, double>>;
    EXPECT_EQ(layout(), (L{{0, 45, 0}, {45, 50, 22.5}, {50, 55, 60}, {55, 70, 75}}));
    EXPECT_TRUE(validate(composition).empty());
    // Refused scalings leave the track as it was.
    EXPECT_FALSE(track->scale_time_range(frame_range(60, 30), frames(10)));
    EXPECT_FALSE(track->scale_time_range(frame_range(0, 10), frames(0)));
    EXPECT_FALSE(track->scale_time_range(frame_range(0, 0), frames(10)));
    EXPECT_FALSE(track->scale_time_range(frame_range(0, 10), MediaTime::indefinite()));
    EXPECT_EQ(track->end(), frames(70));
}

TEST_F(CompositionTest, PiecewiseScalingKeepsEveryPieceExact) {
    // A ramp: 90 source frames played as 30 + 60 + 30 output frames in three pieces.
    track->insert_time_range(frame_range(0, 90), video, frames(0));
    ASSERT_TRUE(track->scale_time_range(frame_range(0, 45), frames(30)));
    ASSERT_TRUE(track->scale_time_range(frame_range(30, 30), frames(60)));
    ASSERT_TRUE(track->scale_time_range(frame_range(90, 15), frames(30)));
    using L = std::vector<std::tuple<double, double, double>>;
    EXPECT_EQ(layout(), (L{{0, 30, 0}, {30, 90, 45}, {90, 120, 75}}));
    for (const CompositionSegment& s : track->segments()) EXPECT_FALSE(s.target.end().has_been_rounded());
    // Thirds of a frame stay exact on the source side when a scaled segment is split again.
    track->remove_time_range(MediaTimeRange(frames(10), frames(10)));
    EXPECT_EQ(track->segments().at(1).source_range.start(), frames(30));
    EXPECT_EQ(track->end(), frames(110));
    EXPECT_TRUE(validate(composition).empty());
}

TEST_F(CompositionTest, RemovingClipsToTheTrackAndCloses) {
    track->insert_time_range(frame_range(0, 30), video, frames(0));
    track->insert_time_range(frame_range(100, 30), video, frames(30));
    track->remove_time_range(frame_range(20, 20));
    using L = std::vector<std::tuple<double, double, double>>;
    EXPECT_EQ(layout(), (L{{0, 20, 0}, {20, 40, 110}}));
    track->remove_time_range(frame_range(30, 100));
    EXPECT_EQ(track->end(), frames(30));
    track->remove_time_range(frame_range(500, 10));
    EXPECT_EQ(track->end(), frames(30));
    EXPECT_EQ(track->segment_at(frames(25))->source_time(frames(25)), frames(115));
    EXPECT_EQ(track->segment_at(frames(30)), nullptr);
}

TEST_F(CompositionTest, ManyEditsKeepTheTrackSound) {
    // Deterministic mixed edits; after each the segments must still run back to back from zero and the
    // track's end must equal the sum of the segment durations.
    std::uint32_t seed = 12345;
    auto next = [&](std::int64_t n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::int64_t>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int step = 0; step < 400; ++step) {
        const std::int64_t end = static_cast<std::int64_t>(std::ceil(track->end().seconds() * 30));
        switch (next(4)) {
            case 0:
                track->insert_time_range(frame_range(next(250), 1 + next(40)), video, frames(next(end + 10)));
                break;
            case 1:
                track->insert_empty_time_range(frame_range(next(end + 10), 1 + next(20)));
                break;
            case 2:
                if (end > 2) {
                    const std::int64_t start = next(end - 1);
                    track->scale_time_range(frame_range(start, 1 + next(end - start - 1)), frames(1 + next(50)));
                }
                break;
            default:
                track->remove_time_range(frame_range(next(end + 1), next(30)));
                break;
        }
        const auto problems = validate(composition);
        ASSERT_TRUE(problems.empty()) << "step " << step << ": " << problems.front();
        MediaTime total = MediaTime::zero();
        for (const CompositionSegment& s : track->segments()) total = total + s.target.duration();
        ASSERT_EQ(total, track->end()) << "step " << step;
    }
}

TEST_F(CompositionTest, TracksGetUniqueIdsAndCanBeRefused) {
    EXPECT_EQ(track->track_id(), 1);
    auto second = composition.add_track(MediaType::audio);
    EXPECT_EQ(second->track_id(), 2);
    EXPECT_EQ(composition.add_track(MediaType::video, 2), nullptr);
    auto chosen = composition.add_track(MediaType::video, 7);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->track_id(), 7);
    EXPECT_EQ(composition.add_track(MediaType::video)->track_id(), 8);
    composition.remove_track(*second);
    EXPECT_EQ(composition.track(2), nullptr);
    EXPECT_EQ(composition.add_track(MediaType::audio)->track_id(), 9);  // ids are not reused
    EXPECT_EQ(composition.tracks(MediaType::video).size(), 3u);

    Composition small(1);
    EXPECT_TRUE(small.add_track(MediaType::video));
    EXPECT_EQ(small.add_track(MediaType::audio), nullptr);
    EXPECT_EQ(small.duration(), MediaTime::zero());
}

}  // namespace
}  // namespace platform::media
