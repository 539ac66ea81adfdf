#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_audio_source.h"
#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"

#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::SessionFixture;
using test_support::messageOf;
using test_support::makeClip;
using test_support::makeTrack;

// Two clips cut from one noisy 6-second voice recording, and one from a second recording.
class SessionVoiceCleaning : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "Talk.klproject";
        fs::create_directories(project / "media");
        folder = s().createFolder("Voice", std::nullopt);
        for (const std::string name : {"talk", "aside"}) {
            const auto file = dir.path() / (name + ".wav");
            testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=6", "-f",
                                     "lavfi", "-i", "anoisesrc=color=white:amplitude=0.05:sample_rate=48000:duration=6",
                                     "-filter_complex", "[0][1]amix=inputs=2", file.string()});
            auto asset = std::make_shared<LibraryAsset>();
            asset->id = name;
            asset->name = name == "talk" ? "Talk" : "Aside";
            asset->type = MediaKind::audio;
            asset->url = file;
            asset->hasAudio = true;
            asset->durationSeconds = 6;
            if (name == "talk") asset->folderId = folder;
            assets.push_back(asset);
            entries.push_back({{"id", name}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", file.string()}}}}}});
            if (name == "talk") entries.back()["folderId"] = folder;
        }
        s().setMediaAssets(assets);
        nlohmann::json manifest = *s().mediaManifest;
        manifest["entries"] = entries;
        s().assignMediaManifest(manifest);
        auto reads = std::make_shared<MediaReadBackend>();
        reads->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
        reads->sound = [] { return std::make_shared<platform::media::ffmpeg::FfmpegAudioSource>(); };
        s().mediaReads = reads;
        s().voiceCleanupWriters = std::make_shared<platform::media::ffmpeg::FfmpegMovieWriterFactory>();
        Clip first = makeClip("first", 0, 60, MediaKind::audio);
        first.mediaRef = "talk";
        Clip second = makeClip("second", 60, 60, MediaKind::audio);
        second.mediaRef = "talk";
        second.trimStartFrame = 60;
        second.volume = 0.5;
        Clip third = makeClip("third", 120, 30, MediaKind::audio);
        third.mediaRef = "aside";
        auto all = s().timelines;
        all[0].fps = 30;
        all[0].tracks = {makeTrack("a1", {first, second, third}, MediaKind::audio)};
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }

    testsupport::TempDir dir;
    SessionFixture f;
    fs::path project;
    std::string folder;
    std::vector<std::shared_ptr<LibraryAsset>> assets;
    nlohmann::json entries = nlohmann::json::array();
};

TEST_F(SessionVoiceCleaning, EachSourceBecomesOneCleanedItemThatTheClipsPlay) {
    try {
        s().cleanVoice({"first"}, "Clean Voice", {});
        FAIL() << "an unsaved project was cleaned";
    } catch (const ClipDerivationError& e) {
        EXPECT_EQ(e.message(), "Save the project before cleaning voice audio.");
    }
    s().setProjectURL(project);
    Outcome<std::vector<std::string>> run;
    s().cleanVoice({"first", "second", "third"}, "Clean Voice", run.capture());
    EXPECT_EQ(s().clipDerivation.label(), "Cleaning voice (pauses during playback)");
    ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
    ASSERT_FALSE(run.error) << messageOf(run.error);
    EXPECT_EQ(*run.result, (std::vector<std::string>{"first", "second", "third"}));

    // One new item per source, beside the originals, in the package's media folder.
    const Clip first = *s().findClip("first");
    const Clip second = *s().findClip("second");
    const Clip third = *s().findClip("third");
    EXPECT_EQ(first.mediaRef, second.mediaRef);
    EXPECT_NE(first.mediaRef, "talk");
    EXPECT_NE(third.mediaRef, first.mediaRef);
    EXPECT_EQ(second.trimStartFrame, 60);  // everything else of the clip stays
    EXPECT_DOUBLE_EQ(second.volume, 0.5);
    const auto& cleaned = s().mediaAssetsById().at(first.mediaRef);
    EXPECT_EQ(cleaned->name, "Talk Clean Voice");
    EXPECT_EQ(cleaned->folderId, std::optional<std::string>(folder));
    EXPECT_EQ(cleaned->type, MediaKind::audio);
    EXPECT_EQ(cleaned->url.parent_path(), project / "media");
    EXPECT_EQ(cleaned->url.filename().string().rfind("clean-voice-", 0), 0u);
    EXPECT_TRUE(fs::exists(cleaned->url));
    EXPECT_NEAR(cleaned->durationSeconds, 6, 0.1);
    EXPECT_EQ(s().mediaAssetsById().at(third.mediaRef)->name, "Aside Clean Voice");
    EXPECT_TRUE(s().mediaAssetsById().count("talk"));
    for (const auto& entry : fs::directory_iterator(project / "media"))
        EXPECT_EQ(entry.path().filename().string().rfind(".voice-", 0), std::string::npos);

    // One undo brings the earlier media back and takes the new items out of the library.
    EXPECT_EQ(f.undo->undoActionName(), "Clean Voice");
    f.undo->undo();
    EXPECT_EQ(s().findClip("first")->mediaRef, "talk");
    EXPECT_EQ(s().findClip("third")->mediaRef, "aside");
    EXPECT_FALSE(s().mediaAssetsById().count(first.mediaRef));
}

TEST_F(SessionVoiceCleaning, AClipLongerThanItsCleanedAudioChangesNothing) {
    s().setProjectURL(project);
    // Asks for 9 seconds of a 6-second source.
    s().editActiveTimeline([](Timeline& t) { t.tracks[0].clips[0].durationFrames = 270; });
    const auto before = s().timelines;
    Outcome<std::vector<std::string>> run;
    s().cleanVoice({"first"}, "Clean Voice", run.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
    EXPECT_EQ(messageOf(run.error), "The cleaned audio does not cover the selected clip. No clips were changed.");
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(s().mediaAssetsById().size(), 2u);
    std::size_t leftovers = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(project / "media")) ++leftovers;
    EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace klavora::editor
