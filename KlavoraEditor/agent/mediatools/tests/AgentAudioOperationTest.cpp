#include "KlavoraEditor/agent/v2/tests/ServiceCallHarness.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

// A saved project with two clips of one noisy voice recording and a music clip.
class AgentAudioOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "Talk.klproject";
        fs::create_directories(project / "media");
        const auto voice = dir.path() / "voice.wav";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=4", "-f", "lavfi",
                                 "-i", "anoisesrc=color=white:amplitude=0.05:sample_rate=48000:duration=4",
                                 "-filter_complex", "[0][1]amix=inputs=2", voice.string()});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "voice";
        asset->name = "Voice";
        asset->type = MediaKind::audio;
        asset->url = voice;
        asset->hasAudio = true;
        s().setMediaAssets({asset});
        s().assignMediaManifest(json{
            {"version", 2},
            {"entries", {{{"id", "voice"}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", voice.string()}}}}}}}},
            {"folders", json::array()}});
        auto reads = std::make_shared<MediaReadBackend>();
        reads->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        reads->sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
        s().mediaReads = reads;
        s().voiceCleanupWriters = std::make_shared<platform::media::ffmpeg::FfmpegMovieWriterFactory>();
        Clip first = makeClip("first", 0, 30, MediaKind::audio);
        first.mediaRef = "voice";
        Clip second = makeClip("second", 30, 30, MediaKind::audio);
        second.mediaRef = "voice";
        second.trimStartFrame = 30;
        Timeline timeline;
        timeline.id = "tl-1";
        timeline.fps = 30;
        timeline.tracks = {makeTrack("a1", {first, second}, MediaKind::audio)};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("tl-1");
        s().setProjectURL(project);
        service = std::make_unique<test_support::ServiceCallHarness>(f);
    }
    EditorSession& s() { return *f.session; }
    json audio(json parameters) { return service->call("speech_apply", "audio", std::move(parameters)); }

    testsupport::TempDir dir;
    test_support::SessionFixture f;
    std::unique_ptr<test_support::ServiceCallHarness> service;
    fs::path project;
};

TEST_F(AgentAudioOperationTest, CleanVoiceAddsTheCleanedAudioAndPointsTheClipsAtIt) {
    auto status = audio({{"action", "status"}});
    EXPECT_EQ(status["data"], json::parse(R"({"error":null,"label":"","progress":0.0,"running":false})")) << status.dump();

    auto cleaned = audio({{"action", "clean_voice"}, {"clipIds", {"first", "second", "first"}}});
    ASSERT_EQ(cleaned["status"], "completed") << cleaned.dump();
    EXPECT_EQ(cleaned["data"]["clipIds"], json({"first", "second"}));
    const std::string ref = s().findClip("first")->mediaRef;
    EXPECT_NE(ref, "voice");
    EXPECT_EQ(s().findClip("second")->mediaRef, ref);
    EXPECT_EQ(s().mediaAssetsById().at(ref)->name, "Voice Clean Voice");
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Clean Voice");
    EXPECT_EQ(cleaned["context"]["revision"], s().projectRevision);
    EXPECT_EQ(service->raw("edit_undo", json::object())["status"], "completed");
    EXPECT_EQ(s().findClip("first")->mediaRef, "voice");

    auto measured = audio({{"action", "loudness"}, {"clipIds", {"first"}}});  // the original sound again
    ASSERT_EQ(measured["status"], "completed") << measured.dump();
    EXPECT_TRUE(measured["data"]["integratedLUFS"].is_number()) << measured.dump();
    EXPECT_EQ(measured["data"]["clipIds"], json({"first"}));
}

TEST_F(AgentAudioOperationTest, Refusals) {
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"action", "mix"}}, "Choose clean_voice, beats, duck, normalize, loudness, status or cancel."},
        {{{"action", "loudness"}, {"sensitivity", 2}}, "audio does not take 'sensitivity'. It takes: action, clipIds."},
        {{{"action", "clean_voice"}, {"clipIds", {"@first"}}}, "No earlier action is named '@first'."},
        {{{"action", "clean_voice"}, {"clipIds", json::array()}}, "Choose between 1 and 100 clips."},
        {{{"action", "clean_voice"}, {"clipIds", "first"}}, "audio.clipIds takes an array of strings."},
        {{{"action", "beats"}, {"clipIds", {"first", "second"}}}, "Beat detection takes one clip."},
        {{{"action", "duck"}, {"clipIds", {"first"}}}, "Choose between 1 and 100 clips."},
        {{{"action", "duck"}, {"clipIds", {"first"}}, {"speechClipIds", {"second"}}, {"replaceAutomation", 1}},
         "replaceAutomation must be true or false."},
        {{{"action", "normalize"}, {"targetLUFS", true}}, "targetLUFS must be a finite number."},
        {{{"action", "normalize"}, {"clipIds", json::array()}}, "Choose between 1 and 100 clips."}};
    for (const auto& [parameters, message] : refused) {
        auto reply = audio(parameters);
        EXPECT_EQ(reply["status"], "rejected") << parameters.dump();
        EXPECT_EQ(reply["error"]["message"], message) << parameters.dump();
    }
    EXPECT_FALSE(s().clipDerivation.isRunning());
    EXPECT_EQ(s().findClip("first")->mediaRef, "voice");
}

}  // namespace
}  // namespace klavora::editor
