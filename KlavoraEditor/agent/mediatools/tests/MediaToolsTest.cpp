#include "KlavoraEditor/agent/mediatools/MediaTools.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/engine/mediaservices/SpeechTranscripts.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"

#include "testsupport/env_guard.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using routertest::dispatchNow;

std::shared_ptr<const MediaReadBackend> ffmpegBackend() {
    auto backend = std::make_shared<MediaReadBackend>();
    backend->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend->frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
    return backend;
}

class MediaToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", dir.path().string()).set("XDG_CACHE_HOME", (dir / "cache").string());
        routertest::addSampleTimelines(session());
        addMediaTools(*table, ffmpegBackend());
        router = AgentCommandRouter::inApp(session(), table);
    }
    EditorSession& session() { return *fixture.session; }

    std::shared_ptr<LibraryAsset> addAsset(const std::string& id, MediaKind type, const fs::path& url, double duration,
                                           bool hasAudio = false) {
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = id;
        asset->type = type;
        asset->url = url;
        asset->name = id + " name";
        asset->durationSeconds = duration;
        asset->hasAudio = hasAudio;
        auto assets = session().libraryAssets();
        assets.push_back(asset);
        session().setMediaAssets(assets);
        return asset;
    }
    // media_view answers on the main thread after decoding on the media queue.
    ToolReply view(ToolArgs args) {
        std::optional<ToolReply> reply;
        router->dispatch("media_view", std::move(args), "agent", nullptr, [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(fixture.clock.pumpUntil([&] { return reply.has_value(); }));
        return reply.value_or(ToolReply::error("no reply"));
    }
    static nlohmann::json details(const ToolReply& reply) { return nlohmann::json::parse(reply.content.back().text); }

    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    test_support::SessionFixture fixture;
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;
};

TEST_F(MediaToolsTest, AnImageComesBackInlineBeforeItsDetails) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", (dir / "still.png").string()});
    addAsset("img", MediaKind::image, dir / "still.png", 0);
    const auto reply = view({{"mediaRef", "img"}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    ASSERT_EQ(reply.content.size(), 2u);
    EXPECT_EQ(reply.content[0].kind, ToolReplyBlock::Kind::image);
    EXPECT_EQ(reply.content[0].mediaType, "image/png");
    const auto text = details(reply);
    EXPECT_EQ(text["mimeType"], "image/png");
    EXPECT_EQ(text["byteSize"], fs::file_size(dir / "still.png"));
    EXPECT_EQ(text["imageProperties"]["pixelWidth"], 320);
    EXPECT_EQ(text["fileName"], "still.png");
    EXPECT_EQ(text["type"], "image");
}

TEST_F(MediaToolsTest, AVideoGivesFramesAndATranscriptionErrorWithoutARecognizer) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-f", "lavfi", "-i",
                             "sine=frequency=300:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-shortest",
                             (dir / "talk.mp4").string()});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                             (dir / "mute.mp4").string()});
    addAsset("talk", MediaKind::video, dir / "talk.mp4", 4, true);
    addAsset("mute", MediaKind::video, dir / "mute.mp4", 4, false);

    auto reply = view({{"mediaRef", "talk"}, {"maxFrames", 40}, {"startSeconds", 1}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_EQ(reply.content.size(), 13u);  // 12 frames and the details
    auto text = details(reply);
    EXPECT_EQ(text["frameTimestamps"].size(), 12u);
    EXPECT_DOUBLE_EQ(text["frameTimestamps"][0].get<double>(), 1.125);
    EXPECT_EQ(text["timeRange"], (nlohmann::json{1, 4}));
    EXPECT_EQ(text["transcriptionError"], "Speech recognition is not built yet in this editor.");
    EXPECT_FALSE(text.contains("transcription"));

    reply = view({{"mediaRef", "mute"}, {"maxFrames", 0}, {"overview", true}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    text = details(reply);
    EXPECT_TRUE(text.contains("overview"));
    EXPECT_FALSE(text.contains("transcriptionError"));
    EXPECT_FALSE(text.contains("transcription"));
    EXPECT_EQ(reply.content.size(), 2u);

    reply = view({{"mediaRef", "mute"}, {"maxFrames", 2.5}});
    EXPECT_TRUE(reply.isError);
    EXPECT_EQ(reply.firstText(), "read_media.maxFrames takes a whole number.");
}

TEST_F(MediaToolsTest, RefusalsSpeakTheAgentsLanguage) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", (dir / "tone.wav").string()});
    addAsset("tone", MediaKind::audio, dir / "tone.wav", 2, true);
    auto title = addAsset("title", MediaKind::text, dir / "tone.wav", 2);
    auto gone = addAsset("gone", MediaKind::video, dir / "gone.mov", 2);
    auto downloading = addAsset("dl", MediaKind::video, dir / "later.mov", 2);
    downloading->generationStatus = LibraryAsset::GenerationStage::downloading;

    const std::vector<std::pair<ToolArgs, std::string>> cases{
        {{{"mediaRef", "tone"}, {"frames", 2}},
         "media_view does not take 'frames'. It takes: clipId, endSeconds, language, maxFrames, mediaRef, overview, "
         "startSeconds, wordTimestamps."},
        {{{"mediaRef", "nope"}}, "No media asset nope in the library; media_list shows what it holds."},
        {{{"mediaRef", "gone"}}, "The media file gone.mov is missing from disk."},
        {{{"mediaRef", "dl"}}, "Asset dl is still downloading. Poll media_list until its generationStatus is gone, then look again."},
        {{{"mediaRef", "title"}},
         "Text lives on the timeline, not in the library, so there is no media to look at. timeline_view shows how it renders."},
        {{{"mediaRef", "tone"}, {"startSeconds", 2}}, "The window [2.0, 2.0] seconds is empty on media that lasts 2.0s."},
        {{{"mediaRef", "tone"}, {"clipId", "a"}}, "Clip a plays media-a, not tone; pass the mediaRef that clip uses."},
        {{{"mediaRef", "tone"}, {"clipId", "zzz"}}, "No clip zzz on the active timeline. timeline_read lists its clips."},
        {{{"mediaRef", "tone"}}, "Transcribing the audio failed: Speech recognition is not built yet in this editor."},
    };
    for (const auto& [args, message] : cases) {
        const auto reply = view(args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_EQ(reply.firstText(), message) << args.dump();
    }
}

TEST_F(MediaToolsTest, AudioTranscriptsCarryThePayloadAtTopLevel) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", (dir / "voice.wav").string()});
    addAsset("voice", MediaKind::audio, dir / "voice.wav", 8, true);
    TranscriptStore::shared().installRecognizer(
        [](const fs::path&, const std::optional<std::string>& locale, std::optional<std::pair<double, double>> window) {
            MediaTranscript transcript;
            transcript.language = locale.value_or("en-US");
            const double offset = window ? window->first : 0;
            transcript.segments = {{"hello there", 0.5, 1.25}, {"and more", 2.0, 3.0}};
            transcript.words = {{"hello", 0.5, 0.9}, {"there", 0.9, 1.25}};
            return transcript.shifted(offset);
        },
        [](const std::string& language) { return language == "en" ? std::optional<std::string>("en-US") : std::nullopt; });
    auto reply = view({{"mediaRef", "voice"}, {"wordTimestamps", true}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    auto text = details(reply);
    EXPECT_EQ(text["timing"], "sourceSeconds");
    EXPECT_EQ(text["segments"][0], (nlohmann::json{"hello there", 0.5, 1.25}));
    EXPECT_EQ(text["words"].size(), 2u);

    reply = view({{"mediaRef", "voice"}, {"language", "en"}, {"startSeconds", 3}, {"endSeconds", 7}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    text = details(reply);
    EXPECT_EQ(text["segments"][0], (nlohmann::json{"hello there", 3.5, 4.25}));  // seconds of the file
    EXPECT_EQ(text["timeRange"], (nlohmann::json{3, 7}));

    reply = view({{"mediaRef", "voice"}, {"language", "xx"}});
    EXPECT_EQ(reply.firstText(), "media_view: this system's on-device recognizer does not support language 'xx'.");
    TranscriptStore::shared().installRecognizer(nullptr, nullptr);
}

class MediaListTest : public MediaToolsTest {
protected:
    void manifest(std::size_t count, const std::function<void(std::size_t, nlohmann::json&)>& shape = {}) {
        nlohmann::json entries = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) {
            nlohmann::json entry{{"id", "m" + std::to_string(i)}, {"name", "Media " + std::to_string(i)}, {"type", "video"},
                                 {"duration", 2.5}};
            if (shape) shape(i, entry);
            entries.push_back(entry);
        }
        session().mediaManifest = nlohmann::json{
            {"version", 2},
            {"entries", entries},
            {"folders", {{{"id", "f1"}, {"name", "Shots"}}, {{"id", "f2"}, {"name", "Close"}, {"parentFolderId", "f1"}},
                         {{"id", "f3"}, {"name", "Other"}}}}};
    }
    nlohmann::json list(ToolArgs args = ToolArgs::object()) {
        const auto reply = dispatchNow(*router, "media_list", std::move(args));
        EXPECT_FALSE(reply.isError) << reply.firstText();
        return nlohmann::json::parse(reply.firstText());
    }
};

TEST_F(MediaListTest, LongLibrariesAreCutAt200WithANote) {
    manifest(250);
    auto reply = list();
    EXPECT_EQ(reply["assets"].size(), 200u);
    EXPECT_EQ(reply["totalAssets"], 250);
    EXPECT_EQ(reply["truncated"], true);
    EXPECT_EQ(reply["note"], "Showing 200 of 250 matching assets. Narrow the read with ids, folder, or pending to reach the rest.");
    EXPECT_EQ(reply["folders"], (nlohmann::json{"Other", "Shots", "Shots/Close"}));
    EXPECT_EQ(reply["timelines"].size(), 2u);
    EXPECT_EQ(reply["timelines"][0]["active"], true);

    manifest(200);
    reply = list({{"ids", nlohmann::json::array()}});
    EXPECT_FALSE(reply.contains("totalAssets"));
    EXPECT_TRUE(reply.contains("timelines"));
}

TEST_F(MediaListTest, FiltersAndSummaries) {
    manifest(6, [](std::size_t i, nlohmann::json& entry) {
        if (i == 0) entry["folderId"] = "f1";
        if (i == 1) entry["folderId"] = "f2";
        if (i == 2) entry["folderId"] = "f3";
        if (i == 3) {
            entry["generationStatus"] = "downloading";
            entry["generationInput"] = {{"prompt", std::string(101, 'p')}};
        }
        if (i == 4) {
            entry["type"] = "audio";
            entry["hasAudio"] = true;
            entry["duration"] = 0;
        }
        if (i == 5) {
            entry["hasAudio"] = true;
            entry["sourceWidth"] = 1920;
            entry["sourceHeight"] = 1080;
            entry["sourceFPS"] = 29.97;
        }
    });
    auto inShots = list({{"folder", "Shots"}});
    ASSERT_EQ(inShots["assets"].size(), 2u);
    EXPECT_EQ(inShots["assets"][1]["folder"], "Shots/Close");
    EXPECT_FALSE(inShots.contains("timelines"));

    auto pending = list({{"pending", true}});
    ASSERT_EQ(pending["assets"].size(), 1u);
    EXPECT_EQ(pending["assets"][0]["generationStatus"], "downloading");
    EXPECT_EQ(pending["assets"][0]["prompt"], std::string(100, 'p') + "\u2026");
    EXPECT_EQ(list({{"pending", "true"}})["assets"].size(), 6u);  // a string counts as false

    auto chosen = list({{"ids", {"m4", "m5"}}});
    ASSERT_EQ(chosen["assets"].size(), 2u);
    EXPECT_FALSE(chosen["assets"][0].contains("hasAudio"));  // audio never says so
    EXPECT_FALSE(chosen["assets"][0].contains("durationSeconds"));
    EXPECT_EQ(chosen["assets"][1]["hasAudio"], true);
    EXPECT_EQ(chosen["assets"][1]["width"], 1920);
    EXPECT_DOUBLE_EQ(chosen["assets"][1]["fps"].get<double>(), 29.97);

    const auto refusal = dispatchNow(*router, "media_list", {{"folder", "Nowhere"}});
    EXPECT_EQ(refusal.firstText(), "No folder at 'Nowhere'. The library's folders: Other, Shots, Shots/Close");
    EXPECT_EQ(dispatchNow(*router, "media_list", {{"ids", "m1"}}).firstText(), "media_list.ids takes an array of strings.");
}

}  // namespace
}  // namespace klavora::editor
