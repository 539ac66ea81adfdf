// The playback service through the session, on a movie with sound made by the ffmpeg program: real
// frames drawn by the frame compositor on a real clock, and the mixed sound reaching the sink.

#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/memory/memory_audio_sink.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::SessionFixture;
using test_support::makeTrack;

class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        movie = dir.path() / "clip.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=5", "-f", "lavfi",
                                 "-i", "sine=frequency=440:sample_rate=48000:duration=5", "-shortest", "-c:v",
                                 "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", movie.string()});
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries",
             {{{"id", "clip"}, {"type", "video"}, {"source", {{"external", {{"absolutePath", movie.string()}}}}}}}},
            {"folders", nlohmann::json::array()}});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "clip";
        asset->url = movie;
        asset->durationSeconds = 5;
        asset->hasAudio = true;
        asset->sourceWidth = 320;
        asset->sourceHeight = 240;
        s().setMediaAssets({asset});
        s().editActiveTimeline([](Timeline& t) {
            t.width = 320;
            t.height = 240;
            t.tracks = {makeTrack("v", {})};
        });
        s().placeAssets(s().libraryAssets(), 0, 0, true, std::nullopt, {});

        sink = std::make_shared<platform::media::memory::MemoryAudioSink>();
        PlaybackBackend backend;
        backend.player.frames = std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>();
        backend.player.sound = std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>();
        backend.player.compositor =
            std::make_shared<render::FrameCompositor>(std::make_shared<render::TileWorkers>(2));
        backend.player.audioOut = sink;
        backend.composer = std::make_shared<DefaultComposerServices>((dir.path() / "derived").string());
        backend.assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        scrubSink = std::make_shared<platform::media::memory::MemoryAudioSink>();
        backend.scrubSinks = [this] { return scrubSink; };
        backend.scrubSound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
        service = std::make_shared<PlaybackService>(s(), backend);
        s().setPlaybackEngine(service);
        service->rebuild();
        ASSERT_TRUE(f.clock.pumpUntil([&] { return service->timelineItem().has_value(); }));
        ASSERT_TRUE(f.clock.pumpUntil([&] { return service->player().framesDrawn() > 0; }));
    }
    void TearDown() override {
        if (service) service->teardown();
    }

    EditorSession& s() { return *f.session; }
    void runFor(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        f.clock.pumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    }

    testsupport::TempDir dir;
    fs::path movie;
    SessionFixture f;
    std::shared_ptr<platform::media::memory::MemoryAudioSink> sink;
    std::shared_ptr<platform::media::memory::MemoryAudioSink> scrubSink;
    std::shared_ptr<PlaybackService> service;
};

TEST_F(Playback, ThreeSecondsAdvanceNinetyFramesWithFramesDrawnAndSoundMixed) {
    const std::int64_t drawnBefore = service->player().framesDrawn();
    const auto started = std::chrono::steady_clock::now();
    s().setPlaybackState(PlaybackStateChange::play);
    ASSERT_TRUE(s().isPlaying());
    runFor(3.0);
    s().setPlaybackState(PlaybackStateChange::pause);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_FALSE(s().isPlaying());

    // The playhead follows the clock: one frame per 1/30 s, give or take the last tick and its delivery.
    const double expected = elapsed * 30;
    EXPECT_NEAR(static_cast<double>(s().currentFrame()), expected, 3.0);
    EXPECT_GE(s().currentFrame(), 88);
    // Real frames were composed along the way (a loaded machine drops some), and the last one is a
    // picture, not black.
    EXPECT_GE(service->player().framesDrawn() - drawnBefore, 10);
    const auto last = service->player().lastFrame();
    ASSERT_TRUE(last);
    ASSERT_EQ(last->width, 320);
    long sum = 0;
    for (std::size_t i = 0; i < last->pixels.size(); i += 4) sum += last->pixels[i] + last->pixels[i + 1] + last->pixels[i + 2];
    EXPECT_GT(sum / static_cast<long>(last->pixels.size() / 4), 60);

    // The sink got the mixed tone: about three seconds of stereo sound at a clear level.
    const std::vector<float> sound = sink->written();
    EXPECT_EQ(sink->channels(), 2);
    ASSERT_GE(sound.size(), static_cast<std::size_t>(2.7 * 48000 * 2));
    double energy = 0;
    for (std::size_t i = 48000; i < 2 * 48000 * 2; ++i) energy += sound[i] * sound[i];
    EXPECT_GT(std::sqrt(energy / (3 * 48000)), 0.05);
}

TEST_F(Playback, PlayAtTheEndStartsOverAndShuttleStepsUpTheRates) {
    s().setCurrentFrame(150);  // the end of the 5-second clip
    service->play();
    EXPECT_EQ(s().currentFrame(), 0);
    EXPECT_DOUBLE_EQ(service->player().rate(), 1.0);
    service->pause();
    service->shuttle(1);
    EXPECT_DOUBLE_EQ(service->player().rate(), 1.0);
    service->shuttle(1);
    service->shuttle(1);
    service->shuttle(1);
    EXPECT_DOUBLE_EQ(service->player().rate(), 4.0);
    service->shuttle(-1);
    EXPECT_DOUBLE_EQ(service->player().rate(), -1.0);
    service->pause();
    EXPECT_DOUBLE_EQ(service->player().rate(), 0.0);
}

TEST_F(Playback, InteractiveSeeksCollapseToTheNewest) {
    for (int frame = 10; frame < 20; ++frame) service->seek(frame, SeekStyle::interactive);
    // One seek in flight, the newest waiting.
    EXPECT_TRUE(service->interactiveSeeks().seeking);
    EXPECT_DOUBLE_EQ(*service->interactiveSeeks().pending, 19.0 / 30);
    ASSERT_TRUE(f.clock.pumpUntil([&] { return !service->interactiveSeeks().seeking; }));
    EXPECT_DOUBLE_EQ(*service->interactiveSeeks().lastTarget, 19.0 / 30);
    EXPECT_NEAR(service->player().currentTime(), 19.0 / 30, 1e-9);
    // The same frame again needs no seek.
    service->seek(19, SeekStyle::interactive);
    EXPECT_FALSE(service->interactiveSeeks().seeking);
}

TEST_F(Playback, RebuildingAnUnchangedTimelineUsesTheCache) {
    const std::int64_t generation = service->rebuildGeneration();
    EXPECT_TRUE(service->hasCachedComposition(s().activeTimelineId));
    service->rebuild();
    EXPECT_EQ(service->rebuildGeneration(), generation);
    EXPECT_FALSE(service->rebuildInFlight());
}

TEST_F(Playback, MediaWithoutAFileIsLeftOutAndReportedOffline) {
    Clip lost = s().activeTimeline().tracks[0].clips[0];
    lost.id = "lost";
    lost.mediaRef = "gone";
    lost.linkGroupId.reset();
    lost.startFrame = 150;
    s().appendClip(lost, 0);
    const std::int64_t generation = service->rebuildGeneration();
    s().refreshPlaybackAfterEdit(true);
    ASSERT_TRUE(f.clock.pumpUntil([&] { return service->rebuildGeneration() > generation && !service->rebuildInFlight(); }));
    ASSERT_TRUE(f.clock.pumpUntil([&] { return !s().offlineMediaRefs().empty(); }));
    EXPECT_EQ(s().offlineMediaRefs(), (std::set<std::string>{"gone"}));
    // The frames of the file that is there still play.
    s().setCurrentFrame(30);
    service->exactSeek(30);
    ASSERT_TRUE(f.clock.pumpUntil([&] { return service->player().lastFrame() != nullptr; }));
}

TEST_F(Playback, TimelinesKeepTheirCompositionsUntilTheirTabCloses) {
    const std::string first = s().activeTimelineId;
    auto copy = s().duplicateTimeline(first, true);
    ASSERT_TRUE(copy.has_value());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return service->timelineItem() && service->timelineItem()->first == *copy; }));
    EXPECT_TRUE(service->hasCachedComposition(first));
    s().closeTimelineTab(first);
    EXPECT_FALSE(service->hasCachedComposition(first));
    EXPECT_TRUE(service->hasCachedComposition(*copy));
}

TEST_F(Playback, ColourToolsMeasureTheFrameTheViewerShows) {
    // testsrc2 is full of saturated colour: its hue strip has a peak of 1 and its histograms share a scale.
    const auto hues = service->hueHistogram(45, false, 96);
    ASSERT_TRUE(hues);
    EXPECT_FLOAT_EQ(*std::max_element(hues->begin(), hues->end()), 1.0f);
    const auto tones = service->toneHistograms(45, false, 256);
    ASSERT_TRUE(tones);
    float peak = 0;
    for (const auto* list : {&tones->luma, &tones->red, &tones->green, &tones->blue})
        peak = std::max(peak, *std::max_element(list->begin(), list->end()));
    EXPECT_FLOAT_EQ(peak, 1.0f);
    // Without an item there is nothing to measure.
    service->replaceItem(nullptr);
    EXPECT_FALSE(service->sampleKeyHue(45, false, 0.5, 0.5));
    EXPECT_FALSE(service->hueHistogram(45, true, 96));
}

// Runs the preparation on the test clock, 50 ms at a time, until it answers.
std::optional<std::string> prepareForRecording(PlaybackService& service, test_support::ManualClock& clock, int64_t start,
                                               const std::function<void(int)>& duringWait = {}) {
    bool answered = false;
    std::exception_ptr error;
    service.prepareTimelineForRecording(start, [&](std::exception_ptr e) {
        answered = true;
        error = e;
    });
    for (int step = 0; !answered && step < 2000; ++step) {
        if (duringWait) duringWait(step);
        clock.advance(0.05);
        clock.pumpUntil([] { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!answered) return "no answer";
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

TEST_F(Playback, RecordingPreparationStandsThePlayerOnTheStartFrame) {
    s().setCurrentFrame(30);
    EXPECT_EQ(prepareForRecording(*service, f.clock, 30), std::nullopt);
    EXPECT_NEAR(service->player().currentTime(), 1.0, 1e-9);

    // The playhead elsewhere: the preparation waits for it and gives up after about ten seconds.
    s().setCurrentFrame(40);
    EXPECT_EQ(prepareForRecording(*service, f.clock, 30),
              "The timeline is still loading. Try recording again after it finishes.");
}

TEST_F(Playback, RecordingPreparationRefusesAnotherTimeline) {
    s().setCurrentFrame(40);
    const std::string first = s().activeTimelineId;
    EXPECT_EQ(prepareForRecording(*service, f.clock, 30,
                                  [&](int step) {
                                      if (step == 3) s().duplicateTimeline(first, true);
                                  }),
              "The timeline changed while recording was prepared. Start recording again.");
}

TEST_F(Playback, DraggingAndSteppingThePlayheadSoundItsGrains) {
    ASSERT_TRUE(service->scrubAudio());
    auto loud = [&] {
        const auto samples = scrubSink->written();
        return std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 0.05f; });
    };
    // Interactive seeks (a drag over the ruler) cue the scrub service with the playhead's time.
    service->seek(60, SeekStyle::interactive);
    ASSERT_TRUE(f.clock.pumpUntil([&] { return loud(); }));
    const std::size_t afterDrag = scrubSink->written().size();
    // A frame step sounds one more grain.
    service->seek(61, SeekStyle::stepForward);
    ASSERT_TRUE(f.clock.pumpUntil([&] { return scrubSink->written().size() > afterDrag; }));
    // Playing silences the scrub output.
    service->play();
    EXPECT_FALSE(service->scrubAudio()->decodeInFlight());
    service->pause();
}

}  // namespace
}  // namespace klavora::editor
