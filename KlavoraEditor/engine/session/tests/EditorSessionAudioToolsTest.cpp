#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::SessionFixture;
using test_support::messageOf;
using test_support::makeClip;
using test_support::makeTrack;

// Sources read with FFmpeg, as the program reads them.
std::shared_ptr<const MediaReadBackend> ffmpegReads() {
    auto backend = std::make_shared<MediaReadBackend>();
    backend->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend->sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
    return backend;
}

class SessionBeats : public ::testing::Test {
protected:
    void SetUp() override {
        // A click track at 120 BPM: 5 ms bursts of a 2 kHz tone every half second from 0.25 s on.
        music = dir / "clicks.wav";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                                 "aevalsrc='if(lt(mod(t-0.25,0.5),0.005)*gte(t,0.25),0.8*sin(2*PI*2000*t),0)':s=44100:d=10",
                                 music.string()});
        s().mediaReads = ffmpegReads();
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries", {{{"id", "music"}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", music.string()}}}}}}}},
            {"folders", nlohmann::json::array()}});
        Clip clicks = makeClip("m", 0, 300, MediaKind::audio);
        clicks.mediaRef = "music";
        Clip picture = makeClip("v", 0, 300);
        auto all = s().timelines;
        all[0].fps = 30;
        all[0].tracks = {makeTrack("v1", {picture}), makeTrack("a1", {clicks}, MediaKind::audio)};
        s().assignTimelines(all);
    }

    EditorSession& s() { return *f.session; }

    testsupport::TempDir dir;
    SessionFixture f;
    fs::path music;
};

TEST_F(SessionBeats, ClicksOfA120BpmTrackBecomeMarkersWithinAFrame) {
    Outcome<int> out;
    s().detectMusicBeats("m", "Detect Beats", 1.5, out.capture());
    EXPECT_EQ(s().clipDerivation.label(), "Detecting beats (pauses during playback)");
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    ASSERT_FALSE(out.error) << messageOf(out.error);
    EXPECT_EQ(*out.result, 20);
    const auto& markers = s().activeTimeline().markers;
    ASSERT_EQ(markers.size(), 20u);
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const double click = (0.25 + 0.5 * static_cast<double>(i)) * 30;
        EXPECT_LE(std::abs(static_cast<double>(markers[i].frame) - click), 1.0) << i;
    }
    EXPECT_EQ(f.undo->undoActionName(), "Detect Beats");
    f.undo->undo();
    EXPECT_TRUE(s().activeTimeline().markers.empty());
}

TEST_F(SessionBeats, RefusalsComeBeforeAnythingStarts) {
    struct Case {
        std::string clipId;
        double sensitivity;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"m", 0.5, "Beat sensitivity must be between 1 and 4."},
        {"m", std::nan(""), "Beat sensitivity must be between 1 and 4."},
        {"v", 2, "This selection includes a clip without linked audio."},
    };
    for (const Case& c : cases) {
        try {
            s().detectMusicBeats(c.clipId, "Detect Beats", c.sensitivity, {});
            ADD_FAILURE() << c.message;
        } catch (const ClipDerivationError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_ANY_THROW(s().detectMusicBeats("nowhere", "Detect Beats", 2, {}));
    s().mediaReads.reset();
    try {
        s().detectMusicBeats("m", "Detect Beats", 2, {});
        ADD_FAILURE() << "started without a way to read the music";
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "The music source is unavailable.");
    }
    EXPECT_FALSE(s().clipDerivation.isRunning());
}


// The integrated loudness ffmpeg's EBU R128 filter reports for a file.
double ffmpegIntegratedLoudness(const fs::path& file) {
    platform::process::SpawnOptions options;
    options.argv = {"ffmpeg", "-hide_banner", "-nostats", "-nostdin", "-i", file.string(), "-af", "ebur128", "-f", "null", "-"};
    const auto result = platform::process::run(options, std::chrono::seconds(120));
    EXPECT_TRUE(result.status.success()) << result.err;
    const auto at = result.err.rfind("I:");
    if (at == std::string::npos) return std::nan("");
    return std::stod(result.err.substr(at + 2));
}

// The mix of a clip and a nested timeline that together play a pink-noise file end to end is
// that file: the editor's measurement of the mix agrees with ffmpeg's on the file.
TEST(SessionMixLoudness, TheMixMeasuresAsFfmpegMeasuresTheSameSound) {
    testsupport::TempDir dir;
    SessionFixture f;
    EditorSession& s = *f.session;
    const fs::path noise = dir / "noise.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:d=20:r=48000:seed=7,"
                             "aformat=channel_layouts=stereo,volume='if(lt(t,10),1,0.5)':eval=frame",
                             noise.string()});
    s.assignMediaManifest(nlohmann::json{
        {"version", 2},
        {"entries", {{{"id", "noise"}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", noise.string()}}}}}}}},
        {"folders", nlohmann::json::array()}});
    auto all = s.timelines;
    all[0].fps = 30;
    Clip first = makeClip("first", 0, 300, MediaKind::audio);
    first.mediaRef = "noise";
    Clip inner = makeClip("inner", 0, 600, MediaKind::audio);
    inner.mediaRef = "noise";
    Timeline nest = all[0];
    nest.id = "nest";
    nest.tracks = {makeTrack("na", {inner}, MediaKind::audio)};
    Clip second = makeClip("second", 300, 300, MediaKind::audio);
    second.mediaRef = "nest";
    second.sourceClipType = MediaKind::sequence;
    second.trimStartFrame = 300;
    all[0].tracks = {makeTrack("a1", {first, second}, MediaKind::audio)};
    all.push_back(nest);
    s.assignTimelines(all);

    Outcome<LoudnessReport> out;
    s.measureLoudness(std::nullopt, out.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    ASSERT_FALSE(out.error) << messageOf(out.error);
    ASSERT_TRUE(out.result->integratedLUFS);
    EXPECT_NEAR(out.result->seconds, 20, 0.01);
    EXPECT_NEAR(*out.result->integratedLUFS, ffmpegIntegratedLoudness(noise), 0.1);
}


// Speech heard from 2 s to 4 s of an 8 s clip lowers the music under it, with its ramps.
TEST(SessionDucking, MusicIsLoweredWhileSpeechIsHeard) {
    testsupport::TempDir dir;
    SessionFixture f;
    EditorSession& s = *f.session;
    const fs::path voice = dir / "voice.wav";
    const fs::path music = dir / "music.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc='if(between(t,2,4),0.5*sin(2*PI*300*t)*(1+0.5*sin(2*PI*4*t)),0)':s=16000:d=8",
                             voice.string()});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=f=220:d=8:sample_rate=44100", music.string()});
    s.mediaReads = ffmpegReads();
    auto entry = [](const std::string& id, const fs::path& path) {
        return nlohmann::json{{"id", id}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", path.string()}}}}}};
    };
    s.assignMediaManifest(nlohmann::json{
        {"version", 2}, {"entries", {entry("voice", voice), entry("music", music)}}, {"folders", nlohmann::json::array()}});
    Clip talk = makeClip("talk", 0, 240, MediaKind::audio);
    talk.mediaRef = "voice";
    Clip song = makeClip("song", 0, 240, MediaKind::audio);
    song.mediaRef = "music";
    auto all = s.timelines;
    all[0].fps = 30;
    all[0].tracks = {makeTrack("a1", {talk}, MediaKind::audio), makeTrack("a2", {song}, MediaKind::audio)};
    s.assignTimelines(all);

    EXPECT_THROW(s.duckMusic({"song"}, {"song"}, true, "Duck Music", 12, {}), ClipDerivationError);
    Outcome<int> out;
    s.duckMusic({"song"}, {"talk"}, true, "Duck Music", 12, out.capture());
    EXPECT_EQ(s.clipDerivation.label(), "Ducking music (pauses during playback)");
    ASSERT_TRUE(f.clock.pumpUntil([&] { return out.done; }));
    ASSERT_FALSE(out.error) << messageOf(out.error);
    EXPECT_EQ(*out.result, 1);
    const auto ducked = s.clip("song");
    ASSERT_TRUE(ducked && ducked->volumeTrack);
    std::int64_t lowFrom = -1, lowTo = -1;
    for (const auto& key : ducked->volumeTrack->keyframes) {
        if (key.value > -11.99) continue;
        if (lowFrom < 0) lowFrom = key.frame;
        lowTo = key.frame;
    }
    // Lowered from about frame 60 to 120 (2 s to 4 s), give or take the analysis blocks and ramps.
    EXPECT_NEAR(static_cast<double>(lowFrom), 60, 4);
    EXPECT_NEAR(static_cast<double>(lowTo), 120, 4);
    EXPECT_EQ(f.undo->undoActionName(), "Duck Music");
    f.undo->undo();
    EXPECT_FALSE(s.clip("song")->volumeTrack);

    // A muted speech track has nothing to duck under.
    s.editTimelinesInPlace([](std::vector<Timeline>& timelines) { timelines[0].tracks[0].muted = true; });
    try {
        s.duckMusic({"song"}, {"talk"}, true, "Duck Music", 12, {});
        ADD_FAILURE() << "ducked under a muted track";
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "Choose an unmuted speech track with audible clips.");
    }
}

}  // namespace
}  // namespace klavora::editor
