// silence_trim over ffmpeg-made sound with real speech analysis and ripple deletes, and the
// argument checks transcript_cut makes before it refuses for want of a speech recognizer.
#include "KlavoraEditor/agent/mediaops/AgentWordCommands.h"
#include "KlavoraEditor/agent/mediaops/SpeechMaskCache.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

class WordCommands : public test_support::SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        installRangeRippleDelete(s());
        SpeechMaskCache::install(s());
        addWordCommands(*table);
        connect();
    }
    // A new connection, as an agent that has read the timeline as it stands now.
    void connect() { router = AgentCommandRouter::inApp(s(), table); }
    EditorSession& s() { return *session; }

    // Band-limited noise (voice-band energy that changes from block to block, as speech does) with
    // the given seconds silenced.
    fs::path speech(const std::string& name, double seconds, const std::string& silent) {
        const auto file = dir.path() / (name + ".wav");
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "anoisesrc=color=white:amplitude=0.6:sample_rate=48000:duration=" +
                                                          std::to_string(seconds),
                                 "-af", "bandpass=f=1200:width_type=h:w=2000,volume=enable='" + silent + "':volume=0",
                                 file.string()});
        return file;
    }
    std::string addAsset(const std::string& id, const std::string& name, const fs::path& file, double seconds) {
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = id;
        asset->name = name;
        asset->url = file;
        asset->type = MediaKind::audio;
        asset->hasAudio = true;
        asset->durationSeconds = seconds;
        s().addImportedAsset(asset);
        return id;
    }
    void audioTimeline(std::vector<Track> tracks) {
        Timeline timeline;
        timeline.id = "T";
        timeline.fps = 30;
        timeline.tracks = std::move(tracks);
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("T");
        undo->removeAllActions();
        connect();
    }
    Clip audioClip(const std::string& id, const std::string& ref, std::int64_t start, std::int64_t frames) {
        Clip clip = makeClip(id, start, frames, MediaKind::audio);
        clip.mediaRef = ref;
        return clip;
    }
    ToolReply call(const std::string& tool, json args = json::object()) {
        std::optional<ToolReply> reply;
        router->dispatch(tool, std::move(args), "mcp", nullptr, [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(clock.pumpUntil([&] { return reply.has_value(); })) << tool;
        return reply.value_or(ToolReply::error("no reply"));
    }
    std::int64_t trackFrames(std::size_t track) {
        std::int64_t frames = 0;
        for (const auto& clip : s().activeTimeline().tracks[track].clips) frames += clip.durationFrames;
        return frames;
    }

    testsupport::TempDir dir;
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;
};

TEST_F(WordCommands, SilenceTrimRemovesTheQuietStretchOfEveryAudioTrackAsOneStep) {
    const auto ref = addAsset("A", "Interview", speech("interview", 6, "between(t,2,4)"), 6);
    audioTimeline({makeTrack("a1", {audioClip("c1", ref, 0, 180)}, MediaKind::audio),
                   makeTrack("a2", {audioClip("c2", ref, 0, 180)}, MediaKind::audio)});
    const auto before = s().timelines;

    auto reply = call("silence_trim");
    ASSERT_FALSE(reply.isError) << reply.firstText();
    const auto body = json::parse(reply.firstText());
    EXPECT_EQ(body["sectionsRemoved"], 2) << body.dump();  // one quiet stretch on each track
    const std::int64_t removed = body["removedFrames"];
    EXPECT_GT(removed, 2 * 40) << body.dump();  // most of each two-second gap, the speech margins kept
    EXPECT_LT(removed, 2 * 60) << body.dump();
    EXPECT_EQ(trackFrames(0), 180 - removed / 2);
    EXPECT_EQ(trackFrames(1), 180 - removed / 2);
    EXPECT_EQ(undo->undoActionName(), "Agent: Trim Silence");
    undo->undo();
    EXPECT_EQ(s().timelines, before);

    // Trimmed once, the timeline holds no more dead air.
    undo->redo();
    connect();
    auto again = call("silence_trim");
    EXPECT_EQ(again.firstText(),
              "silence_trim found nothing to remove: every audio source was analysed, and none has a quiet stretch "
              "without speech long enough to cut.");
}

TEST_F(WordCommands, SilenceTrimRefusesArgumentsSourcesWithoutAnalysisAndStaleWork) {
    audioTimeline({makeTrack("v", {makeClip("p", 0, 30)})});
    EXPECT_EQ(call("silence_trim", {{"dryRun", true}}).firstText(), "silence_trim does not take 'dryRun'. It takes: none.");
    EXPECT_EQ(call("silence_trim").firstText(),
              "silence_trim found nothing to remove: every audio source was analysed, and none has a quiet stretch "
              "without speech long enough to cut.");

    // A picture without sound on an audio track cannot be analysed; two clips of it name it once.
    const auto picture = dir.path() / "picture.mp4";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=10", "-t", "1", picture.string()});
    const auto ref = addAsset("P", "Picture", picture, 1);
    audioTimeline({makeTrack("a", {audioClip("x", ref, 0, 15), audioClip("y", ref, 15, 15)}, MediaKind::audio)});
    const auto before = s().timelines;
    EXPECT_EQ(call("silence_trim").firstText(),
              "Speech analysis did not finish for Picture, so silence_trim cannot tell pauses from speech there and "
              "removed nothing.");
    EXPECT_EQ(s().timelines, before);
}

TEST_F(WordCommands, TranscriptCutChecksItsSelectorsThenSaysRecognitionIsNotBuilt) {
    audioTimeline({makeTrack("v", {makeClip("p", 0, 30)})});
    const std::vector<std::pair<json, std::string>> cases = {
        {json::object(),
         "Choose a transcript_cut selector: words for indices from transcript_read, such as [8, [20, 24]], or matches "
         "for exact words, such as [\"erm\"]."},
        {{{"words", "8"}}, "Choose a transcript_cut selector: words for indices from transcript_read, such as [8, [20, "
                           "24]], or matches for exact words, such as [\"erm\"]."},
        {{{"words", {1}}, {"matches", {"erm"}}}, "transcript_cut: send words or matches, not both."},
        {{{"words", json::array()}}, "transcript_cut: words and matches each need at least one entry when sent."},
        {{{"words", {1}}, {"pacing", "snappy"}, {"cutAggressiveness", "tight"}},
         "transcript_cut: send pacing alone; cutAggressiveness is its earlier name."},
        {{{"words", {1}}, {"pacing", "Snappy"}}, "transcript_cut.pacing 'Snappy' is not one of: snappy, natural, relaxed."},
        {{{"words", {1}}, {"cutAggressiveness", "brisk"}},
         "transcript_cut.pacing 'brisk' is not one of: snappy, natural, relaxed."},
        {{{"words", {1}}, {"speed", 2}}, "transcript_cut does not take 'speed'. It takes: language, matches, pacing, words."},
        {{{"matches", {"erm"}}, {"cutAggressiveness", "tight"}},
         "transcript_cut needs on-device speech recognition, which is not built yet in this editor."},
    };
    for (const auto& [args, expected] : cases) {
        auto reply = call("transcript_cut", args);
        EXPECT_TRUE(reply.isError) << args.dump();
        EXPECT_EQ(reply.firstText(), expected) << args.dump();
    }
    EXPECT_EQ(call("transcript_cut", {{"words", {{20, 24}}}}).refusal, RefusalKind::unsupported);
}

TEST(SpeechMaskCacheDeadAir, QuietRunsOfEightChunksBelowTheSpeechFloor) {
    std::vector<bool> speech(20, true);
    std::fill(speech.begin() + 4, speech.begin() + 11, false);   // 7 chunks: too short
    std::fill(speech.begin() + 12, speech.begin() + 20, false);  // 8 chunks
    std::vector<float> peaks(20, 0.2f);                           // the speech floor: threshold 0.44
    std::fill(peaks.begin() + 4, peaks.end(), 0.8f);
    peaks[11] = 0.2f;
    const auto deadAir = SpeechMaskCache::computeDeadAir(speech, peaks);
    for (std::size_t k = 0; k < 20; ++k) EXPECT_EQ(deadAir[k], k >= 12) << k;
    std::fill(peaks.begin() + 12, peaks.end(), 0.3f);  // loud room tone is left alone
    EXPECT_EQ(SpeechMaskCache::computeDeadAir(speech, peaks), std::vector<bool>(20, false));
}

}  // namespace
}  // namespace klavora::editor
