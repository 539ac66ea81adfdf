// The build driver: validation, lane order, the composition's length, notes and cancellation; and a
// thin real run over files made with the ffmpeg program.
#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/composer/UncomposableTimeline.h"
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace klavora::editor {
namespace {

using namespace klavora::editor::test_support;
using platform::media::MediaTime;
using platform::media::MediaType;
using Recipes = std::vector<std::shared_ptr<const platform::media::VideoCompositionInstruction>>;

TEST(TimelineComposerBuild, InvalidTimelinesAreRefusedWithTheirNumbers) {
    struct Case {
        std::int64_t fps, width, height;
        const char* reason;
    } cases[] = {{0, 1920, 1080, "fps=0 size=1920x1080"},
                 {30, 0, 1080, "fps=30 size=0x1080"},
                 {30, 1920, -1, "fps=30 size=1920x-1"},
                 {4294967296, 1920, 1080, "fps=4294967296 size=1920x1080"}};
    for (const Case& c : cases) {
        TestComposerServices services;
        Timeline tl = timeline({});
        tl.fps = c.fps;
        tl.width = c.width;
        tl.height = c.height;
        LogCapture log;
        try {
            compose(tl, services);
            ADD_FAILURE() << c.reason;
        } catch (const UncomposableTimeline& error) {
            EXPECT_EQ(error.reason(), c.reason);
            EXPECT_EQ(std::string(error.what()), std::string("The timeline is not valid: ") + c.reason);
        }
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0].message, fmt::format("build fps={} size={}x{} tracks=0", c.fps, c.width, c.height));
        EXPECT_EQ(log.lines[0].level, EditorLog::Level::info);
        EXPECT_EQ(log.lines[1].message, std::string("build: the timeline is not valid ") + c.reason);
    }
    TestComposerServices services;
    Timeline smallest = timeline({}, 1);
    smallest.width = 1;
    smallest.height = 1;
    EXPECT_NO_THROW(compose(smallest, services));
}

TEST(TimelineComposerBuild, AnEmptyTimelineHasNoLanesAndNoInstructions) {
    TestComposerServices services;
    ComposedTimeline composed = compose(timeline({}), services);
    EXPECT_TRUE(composed.trackMappings.empty());
    EXPECT_EQ(composed.composition->duration(), MediaTime::zero());
    EXPECT_TRUE(composed.videoComposition->instructions.empty());
    EXPECT_EQ(composed.videoComposition->render_size, (platform::media::Size{1920, 1080}));
    EXPECT_EQ(composed.videoComposition->frame_duration, MediaTime(1, 30));
}

TEST(TimelineComposerBuild, OnlyTheTrackTypeDecidesTheLaneKindAndIndicesCountEveryTrack) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip title = videoClip("t", "", 0, 30);
    title.mediaType = MediaKind::text;
    title.textContent = "Title";
    Timeline tl = timeline({track(MediaKind::video, {title}), track(MediaKind::audio, {videoClip("va", "m", 0, 30)}),
                            track(MediaKind::video, {audioClip("av", "m", 0, 30)})});
    ComposedTimeline composed = compose(tl, services);
    ASSERT_EQ(composed.trackMappings.size(), 3u);
    const auto& audioLane = std::get<LaneMapping::TimelineLane>(composed.trackMappings[0].kind);
    EXPECT_EQ(audioLane.trackIndex, 1);
    EXPECT_FALSE(composed.trackMappings[0].isVideo);
    const auto& videoLane = std::get<LaneMapping::TimelineLane>(composed.trackMappings[1].kind);
    EXPECT_EQ(videoLane.trackIndex, 2);
    EXPECT_TRUE(composed.trackMappings[1].isVideo);
    EXPECT_TRUE(std::holds_alternative<LaneMapping::BlackBackgroundLane>(composed.trackMappings[2].kind));
}

TEST(TimelineComposerBuild, AllOfflineMediaStillGivesTheTimelinesLength) {
    TestComposerServices services;
    Timeline tl = timeline({track(MediaKind::video, {videoClip("a", "x", 0, 90)}),
                            track(MediaKind::audio, {audioClip("b", "y", 30, 90)})});
    ComposedTimeline composed = compose(tl, services);
    ASSERT_EQ(composed.trackMappings.size(), 1u);
    const auto& black = std::get<LaneMapping::BlackBackgroundLane>(composed.trackMappings[0].kind);
    EXPECT_EQ(black.range.end(), MediaTime(4, 1));
    EXPECT_EQ(composed.composition->duration(), MediaTime(4, 1));
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"x", "y"}));
    ASSERT_EQ(composed.videoComposition->instructions.size(), 1u);
    EXPECT_TRUE(platform::media::validate(*composed.composition).empty());
}

TEST(TimelineComposerBuild, TheLengthIsTheLatestEndOfVideoLanesAndClips) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Timeline tl = timeline({track(MediaKind::video, {videoClip("a", "m", 0, 30)}),
                            track(MediaKind::audio, {audioClip("b", "m", 0, 60)})});
    ComposedTimeline composed = compose(tl, services);
    EXPECT_EQ(composed.composition->duration(), MediaTime(2, 1));
    const auto& black = std::get<LaneMapping::BlackBackgroundLane>(composed.trackMappings.back().kind);
    EXPECT_EQ(black.range.end(), MediaTime(2, 1));
    const Recipes recipes = [&] {
        Recipes out;
        for (const auto& i : composed.videoComposition->instructions) out.push_back(i);
        return out;
    }();
    ASSERT_EQ(recipes.size(), 2u);
    EXPECT_EQ(recipes.back()->time_range.end(), MediaTime(2, 1));
}

TEST(TimelineComposerBuild, NotesAreDistinctAndSorted) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip inner = videoClip("i", "m", 0, 30);
    inner.incomingTransition = Transition{TransitionKind::crossDissolve, 5, {}};
    std::map<std::string, Timeline> nested{{"zeta", timeline({track(MediaKind::video, {inner})})},
                                           {"alpha", timeline({track(MediaKind::video, {inner})})}};
    auto seq = [](const std::string& id, const std::string& ref, std::int64_t start) {
        Clip c = videoClip(id, ref, start, 30);
        c.mediaType = MediaKind::sequence;
        return c;
    };
    Timeline tl = timeline({track(MediaKind::video, {seq("1", "zeta", 0), seq("2", "alpha", 30), seq("3", "zeta", 60)})});
    ComposedTimeline composed = compose(tl, services, nested);
    EXPECT_EQ(composed.notes,
              (std::vector<std::string>{"Transitions inside nested timeline clip 'alpha' render as hard cuts in this composition.",
                                        "Transitions inside nested timeline clip 'zeta' render as hard cuts in this composition."}));
}

TEST(TimelineComposerBuild, CancellationEndsTheBuild) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Timeline tl = timeline({track(MediaKind::video, {videoClip("a", "m", 0, 30)})});
    EXPECT_THROW(TimelineComposer::build(
                     tl, {1920, 1080}, [&](const std::string& ref) -> std::optional<std::string> { return services.pathOf(ref); },
                     {}, {}, {}, false, services, [] { return true; }),
                 CompositionCancelled);
    EXPECT_EQ(services.loader.total_load_count(), 0);
}

// Real media made with the ffmpeg program, opened through the FFmpeg backend.
TEST(TimelineComposerBuild, ComposesRealFilesAndReportsFilesThatAreNotMedia) {
    testsupport::TempDir dir;
    const std::filesystem::path movie = dir.path() / "clip.mp4";
    platform::process::SpawnOptions options;
    options.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-ac", "2", movie.string()};
    const auto result = platform::process::run(options, std::chrono::seconds(60));
    ASSERT_TRUE(result.status.success()) << result.err;
    std::ofstream(dir.path() / "notes.mp4") << "this is not a movie";
    {
        std::ifstream in(movie, std::ios::binary);
        std::string head(2048, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(dir.path() / "cut.mp4", std::ios::binary).write(head.data(), in.gcount());
    }

    DefaultComposerServices services((dir.path() / "derived").string());
    Timeline tl = timeline({track(MediaKind::video, {videoClip("v", "clip.mp4", 0, 60), videoClip("t", "notes.mp4", 60, 30),
                                                     videoClip("c", "cut.mp4", 90, 30)}),
                            track(MediaKind::audio, {audioClip("a", "clip.mp4", 0, 60)})});
    LogCapture log;
    ComposedTimeline composed = TimelineComposer::build(
        tl, {320, 240},
        [&](const std::string& ref) -> std::optional<std::string> { return (dir.path() / ref).string(); },
        TimelineComposer::noSourceSize(), {}, {}, false, services);
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"cut.mp4", "notes.mp4"}));
    EXPECT_EQ(log.count("loadTracks did not complete, so the clip is skipped. clipId=t mediaRef=notes.mp4: "), 1);
    ASSERT_EQ(composed.composition->tracks(MediaType::video).size(), 2u);  // the clip's lane and the black lane
    ASSERT_EQ(composed.composition->tracks(MediaType::audio).size(), 1u);
    EXPECT_EQ(composed.clipNaturalSizes.at("v"), (platform::media::Size{320, 240}));
    EXPECT_EQ(composed.composition->duration(), MediaTime(4, 1));
    EXPECT_TRUE(platform::media::validate(*composed.composition).empty());
    EXPECT_TRUE(platform::media::validate(*composed.videoComposition, *composed.composition).empty());
    ASSERT_EQ(composed.audioMix->input_parameters.size(), 1u);
}

}  // namespace
}  // namespace klavora::editor
