// The session's player over the composer, on a movie made by the ffmpeg program.
#include "KlavoraEditor/engine/session/ComposerPlaybackEngine.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "platform/media/composition.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using platform::media::MediaTime;
using testing::SessionFixture;
using testing::makeTrack;

class ComposerPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        movie = dir.path() / "clip.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-shortest", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", movie.string()});
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries", {{{"id", "clip"}, {"type", "video"}, {"source", {{"external", {{"absolutePath", movie.string()}}}}}}}},
            {"folders", nlohmann::json::array()}});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "clip";
        asset->url = movie;
        asset->durationSeconds = 2;
        asset->hasAudio = true;
        asset->sourceWidth = 320;
        asset->sourceHeight = 240;
        s().setMediaAssets({asset});
        s().editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {})}; });
        engine = std::make_shared<ComposerPlaybackEngine>(
            s(), std::make_shared<DefaultComposerServices>((dir.path() / "derived").string()));
        s().setPlaybackEngine(engine);
    }

    EditorSession& s() { return *f.session; }
    bool settle(int64_t installs) {
        return f.clock.pumpUntil([&] { return engine->buildsInstalled() >= installs || engine->lastBuildError(); });
    }

    testsupport::TempDir dir;
    fs::path movie;
    SessionFixture f;
    std::shared_ptr<ComposerPlaybackEngine> engine;
};

TEST_F(ComposerPlayback, EditsRebuildThePlayersItemThroughTheComposer) {
    auto ids = s().placeAssets(s().libraryAssets(), 0, 0, true, std::nullopt, {});
    ASSERT_EQ(ids.size(), 2u);
    s().refreshPlaybackAfterEdit(true);
    ASSERT_TRUE(settle(1));
    ASSERT_TRUE(engine->currentItem().has_value());
    const auto& composed = *engine->currentItem()->composed;
    EXPECT_EQ(engine->currentItem()->timelineId, s().activeTimelineId);
    EXPECT_EQ(composed.composition->duration(), MediaTime(2, 1));
    EXPECT_TRUE(composed.offlineMediaRefs.empty());
    EXPECT_EQ(composed.clipNaturalSizes.at(ids[0]), (platform::media::Size{320, 240}));
    EXPECT_FALSE(composed.audioMix->input_parameters.empty());

    // Media without a file is skipped and reported to the session.
    Clip lost = s().activeTimeline().tracks[0].clips[0];
    lost.id = "lost";
    lost.mediaRef = "gone";
    lost.linkGroupId.reset();
    lost.startFrame = 60;
    s().appendClip(lost, 0);
    s().refreshPlaybackAfterEdit(true);
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(s().offlineMediaRefs(), (std::set<std::string>{"gone"}));
}

TEST_F(ComposerPlayback, ANewerRebuildSupersedesOneInFlightAndRefreshesReuseTheLanes) {
    s().placeAssets(s().libraryAssets(), 0, 0, false, std::nullopt, {});
    s().refreshPlaybackAfterEdit(false);
    s().refreshPlaybackAfterEdit(false);
    ASSERT_TRUE(settle(1));
    f.clock.advance(0);
    EXPECT_EQ(engine->buildsStarted(), 2);
    EXPECT_EQ(engine->buildsInstalled(), 1);

    // A visual change re-applied at once: same composition, new instructions.
    auto before = engine->currentItem()->composed;
    s().editActiveTimeline([](Timeline& t) { t.tracks[0].clips[0].opacity = 0.5; });
    engine->makeVideoComposition();
    auto after = engine->currentItem()->composed;
    EXPECT_NE(before, after);
    EXPECT_EQ(before->composition, after->composition);
    EXPECT_NE(before->videoComposition, after->videoComposition);
}

TEST_F(ComposerPlayback, TimelinesKeepTheirCompositionsUntilTheirTabCloses) {
    s().refreshPlaybackAfterEdit(false);
    ASSERT_TRUE(settle(1));
    const std::string first = s().activeTimelineId;
    auto copy = s().duplicateTimeline(first, true);
    ASSERT_TRUE(copy.has_value());
    ASSERT_TRUE(settle(2));
    EXPECT_EQ(engine->currentItem()->timelineId, *copy);
    EXPECT_TRUE(engine->hasCachedComposition(first));
    s().closeTimelineTab(first);
    EXPECT_FALSE(engine->hasCachedComposition(first));
    EXPECT_TRUE(engine->hasCachedComposition(*copy));

    // An invalid timeline fails its build and keeps the last item.
    s().editActiveTimeline([](Timeline& t) { t.fps = 0; });
    s().refreshPlaybackAfterEdit(false);
    ASSERT_TRUE(settle(3));
    ASSERT_TRUE(engine->lastBuildError().has_value());
    EXPECT_EQ(engine->currentItem()->timelineId, *copy);
}

TEST_F(ComposerPlayback, PlayheadRequestsReachThePlayer) {
    s().placeAssets(s().libraryAssets(), 0, 0, false, std::nullopt, {});
    s().seekFromSkimmer(30, SeekStyle::precise);
    EXPECT_EQ(engine->position(), 30);
    s().beginTimelineSkimmerPreview(45);
    EXPECT_EQ(engine->shownFrame(), 45);
    EXPECT_EQ(engine->position(), 30);
    s().setPlaybackState(PlaybackStateChange::play);
    EXPECT_TRUE(s().isPlaying());
    EXPECT_EQ(engine->shownFrame(), 30);  // the preview ended before playing
    EXPECT_EQ(engine->playStartFrame(), 30);
    s().setPlaybackState(PlaybackStateChange::toggle);
    EXPECT_FALSE(s().isPlaying());
    s().setPlaybackState(PlaybackStateChange::resume);
    s().stopPlayback();
    EXPECT_FALSE(s().isPlaying());
}

} // namespace
} // namespace klavora::editor
