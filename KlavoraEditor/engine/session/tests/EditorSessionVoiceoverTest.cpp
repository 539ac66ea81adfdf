// Voiceover takes onto the timeline, with takes written by the ffmpeg program.
#include "KlavoraEditor/engine/session/tests/RecordingPlaybackEngine.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/engine/voiceover/VoiceoverRecorder.h"
#include "platform/audiocapture/memory/scripted_audio_capture.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::RecordingPlaybackEngine;
using test_support::makeClip;
using test_support::makeTrack;

std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

class SessionVoiceover : public ::testing::Test {
protected:
    void SetUp() override {
        wav = dir.path() / "take.wav";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=2.01", "-ac", "1", wav.string()});
        s().editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {makeClip("c", 0, 900)})}; });
    }

    EditorSession& s() { return *f.session; }
    VoiceoverTake take(int64_t startFrame, int64_t fps = 30) {
        s().setCurrentFrame(startFrame);
        VoiceoverTake result{s().voiceoverStartContext(false), wav};
        result.context.fps = fps;
        return result;
    }

    testsupport::TempDir dir;
    fs::path wav;
    test_support::SessionFixture f;
};

TEST_F(SessionVoiceover, ATakeLandsOnANewAudioTrackAsOneStep) {
    const std::vector<Timeline> before = s().timelines;
    int checkpoints = 0;
    s().onCheckpointWanted = [&] { ++checkpoints; };
    VoiceoverResult result = s().importVoiceoverTake(take(300), "Record Voiceover");
    EXPECT_EQ(result.timelineId, s().activeTimelineId);
    EXPECT_EQ(result.startFrame, 300);
    EXPECT_EQ(result.recoveryPath, wav.string());
    ASSERT_EQ(result.clipIds.size(), 1u);
    const auto& tracks = s().activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].type, MediaKind::audio);
    const Clip& clip = tracks[1].clips.at(0);
    EXPECT_EQ(clip.id, result.clipIds[0]);
    EXPECT_EQ(clip.mediaRef, result.mediaRef);
    EXPECT_EQ(clip.startFrame, 300);
    EXPECT_EQ(clip.durationFrames, 60);  // 2.01 s at 30 fps
    EXPECT_EQ(s().selectedClipIds(), (std::set<std::string>{clip.id}));
    EXPECT_EQ(checkpoints, 1);
    ASSERT_TRUE(s().mediaAssetsById().count(result.mediaRef));
    const LibraryAsset& asset = *s().mediaAssetsById().at(result.mediaRef);
    EXPECT_EQ(asset.name, "Voiceover");
    EXPECT_EQ(asset.type, MediaKind::audio);
    EXPECT_EQ(asset.url, wav);  // no project location: the take itself
    EXPECT_NEAR(asset.durationSeconds, 2.01, 0.05);

    EXPECT_EQ(f.undo->undoActionName(), "Record Voiceover");
    f.undo->undo();
    EXPECT_EQ(s().timelines, before);
    EXPECT_TRUE(fs::exists(wav));
}

TEST_F(SessionVoiceover, TakesAreCopiedIntoTheProjectAndPlacedWhereRecordingBegan) {
    const fs::path package = dir.path() / "Project.klavora";
    fs::create_directories(package);
    s().setProjectURL(package);
    VoiceoverTake recorded = take(300, 30);
    // Meanwhile the timeline was set to 60 fps and another timeline became active.
    s().editActiveTimeline([](Timeline& t) { t.fps = 60; });
    const std::string origin = s().activeTimelineId;
    auto other = s().duplicateTimeline(origin, true);
    ASSERT_TRUE(other.has_value());

    VoiceoverResult result = s().importVoiceoverTake(recorded, "Record Voiceover");
    EXPECT_EQ(result.timelineId, origin);
    EXPECT_EQ(result.startFrame, 600);
    EXPECT_TRUE(s().selectedClipIds().empty());  // placed on a timeline that is not shown
    EXPECT_EQ(s().activeTimelineId, *other);
    const Timeline& placed = s().timelines[0];
    ASSERT_EQ(placed.tracks.size(), 2u);
    EXPECT_EQ(placed.tracks[1].clips.at(0).startFrame, 600);
    const fs::path copy = s().mediaAssetsById().at(result.mediaRef)->url;
    EXPECT_EQ(copy.parent_path(), package / "media");
    EXPECT_EQ(copy.filename().string().rfind("voiceover-", 0), 0u);
    EXPECT_EQ(copy.extension(), ".wav");
    EXPECT_EQ(fs::file_size(copy), fs::file_size(wav));
    EXPECT_TRUE(fs::exists(wav));
}

TEST_F(SessionVoiceover, RefusedImportsChangeNothingAndKeepTheTake) {
    const fs::path package = dir.path() / "Project.klavora";
    fs::create_directories(package);
    s().setProjectURL(package);
    const fs::path noise = dir.path() / "noise.wav";
    std::ofstream(noise) << "not audio";
    const std::string path = wav.string();
    struct Case {
        std::string name;
        std::function<VoiceoverTake()> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"beyond the end", [&] { return take(150'000'000); },
         "The recording is too long to place here. Its original is safe at " + path + "."},
        {"starts beyond the timeline", [&] { auto t = take(0); t.context.startFrame = 60'000'000; t.context.fps = 10; return t; },
         "The recording starts beyond the supported timeline length. Its original is safe."},
        {"unreadable", [&] { auto t = take(0); t.url = noise; return t; },
         "The recording contains no readable audio. Its original remains at " + noise.string() + "."},
        {"timeline removed", [&] { auto t = take(0); t.context.timelineID = "gone"; return t; },
         "The recording's timeline was removed. Your recording is safe at " + path + "."},
        {"another session", [&] { auto t = take(0); t.context.sessionID = "other"; return t; },
         "The project closed. Your recording is safe at " + path + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VoiceoverTake recorded = c.make();
        const std::vector<Timeline> before = s().timelines;
        const std::size_t assets = s().libraryAssets().size();
        EXPECT_EQ(errorOf([&] { s().importVoiceoverTake(recorded, "Record Voiceover"); }), c.message);
        EXPECT_EQ(s().timelines, before);
        EXPECT_EQ(s().libraryAssets().size(), assets);
        EXPECT_FALSE(f.undo->canUndo());
        EXPECT_FALSE(fs::exists(package / "media") && !fs::is_empty(package / "media"));
        EXPECT_TRUE(fs::exists(recorded.url));
    }
    // After a refusal the same take imports once the timeline allows it.
    EXPECT_EQ(s().importVoiceoverTake(take(10), "Record Voiceover").startFrame, 10);

    // The package went away: nothing is copied.
    VoiceoverTake late = take(0);
    s().setProjectURL(dir.path() / "moved.klavora");
    EXPECT_EQ(errorOf([&] { s().importVoiceoverTake(late, "Record Voiceover"); }),
              "The project was moved before the recording could be copied. The original take is safe.");
}

TEST_F(SessionVoiceover, StartsCheckThePlayerTheViewerAndTheProject) {
    s().setCurrentFrame(100);  // before the end (900)
    EXPECT_EQ(errorOf([&] { s().voiceoverStartContext(true); }),
              "Open the editor for timeline playback, or start voiceover with playAlong:false.");
    s().setCurrentFrame(900);  // at the end: no player needed
    auto context = s().voiceoverStartContext(true);
    EXPECT_EQ(context.startFrame, 900);
    EXPECT_EQ(context.sessionID, s().editorSessionID);
    EXPECT_EQ(context.timelineID, s().activeTimelineId);
    EXPECT_EQ(context.fps, 30);
    EXPECT_TRUE(s().voiceoverStartStillValid(context));
    s().setCurrentFrame(901);
    EXPECT_FALSE(s().voiceoverStartStillValid(context));

    // A media preview in front is replaced by the timeline viewer; without one there is none.
    StageTab media{StageTab::MediaAsset{"m", "m", MediaKind::video}};
    s().previewTabs.set({StageTab{}, media});
    s().activePreviewTabId.set(media.id());
    auto engine = std::make_shared<RecordingPlaybackEngine>(s());
    s().setPlaybackEngine(engine);
    s().isPlaying.set(true);
    s().voiceoverStartContext(true);
    EXPECT_EQ(s().activePreviewTabId(), StageTab::kTimelineTabId);
    EXPECT_FALSE(s().isPlaying());
    s().previewTabs.set({media});
    EXPECT_EQ(errorOf([&] { s().voiceoverStartContext(false); }), "Open the timeline viewer before recording a voiceover.");
    s().previewSessionClosed = true;
    EXPECT_EQ(errorOf([&] { s().voiceoverStartContext(false); }), "This project is closed.");
}

// Recording through the session's recorder with a scripted microphone that writes real WAV files.
class SessionRecording : public ::testing::Test {
protected:
    void SetUp() override {
        s().editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {makeClip("c", 0, 900)})}; });
        s().voiceover = VoiceoverRecorder::make({
            dir.path() / "Voiceovers",
            [this](std::function<void(bool)> answer) {
                if (grant) answer(true);
                else pending.push_back(std::move(answer));
            },
            platform::audiocapture::ScriptedAudioCapture::factory(script),
            [this](double delay, std::function<void()> work) { s().runOnMainThreadAfter(delay, std::move(work)); },
            {},
        });
    }

    EditorSession& s() { return *f.session; }
    VoiceoverRecorder& recorder() { return *s().voiceover; }
    std::string start(bool playAlong) {
        started = false;
        s().startVoiceover(playAlong, [this](std::exception_ptr error) {
            started = true;
            message = test_support::messageOf(error);
            cancelled = false;
            try {
                if (error) std::rethrow_exception(error);
            } catch (const TaskCancelled&) {
                cancelled = true;
            } catch (...) {
            }
        });
        return started ? message : "(pending)";
    }

    testsupport::TempDir dir;
    std::shared_ptr<platform::audiocapture::CaptureScript> script = std::make_shared<platform::audiocapture::CaptureScript>();
    bool grant = true;
    std::vector<std::function<void(bool)>> pending;
    bool started = false;
    bool cancelled = false;
    std::string message;  // of the last start's answer
    test_support::SessionFixture f;
};

TEST_F(SessionRecording, StopPlacesTheTakeWhereRecordingBeganAsOneUndoStep) {
    const std::vector<Timeline> before = s().timelines;
    s().setCurrentFrame(300);
    ASSERT_EQ(start(false), "");
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::recording);
    EXPECT_TRUE(s().isVoiceoverCapturingInto(s().activeTimelineId));
    EXPECT_FALSE(s().isPlaying());
    EXPECT_EQ(start(false), "A voiceover is already in progress.");

    script->seconds = 2.0;
    f.clock.advance(0.1);
    EXPECT_EQ(recorder().elapsedSeconds(), 2.0);
    const VoiceoverResult result = s().stopVoiceover("Record Voiceover");
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::finished);
    EXPECT_EQ(recorder().message(), "Voiceover added to the timeline.");
    EXPECT_FALSE(s().isVoiceoverCapturingInto(s().activeTimelineId));
    EXPECT_EQ(result.startFrame, 300);
    EXPECT_EQ(fs::path(result.recoveryPath), dir.path() / "Voiceovers" / recorder().context()->id / "Voiceover.wav");
    EXPECT_TRUE(fs::exists(result.recoveryPath));
    const auto& tracks = s().activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].type, MediaKind::audio);
    ASSERT_EQ(tracks[1].clips.size(), 1u);
    EXPECT_EQ(tracks[1].clips[0].startFrame, 300);
    EXPECT_EQ(tracks[1].clips[0].durationFrames, 60);
    EXPECT_EQ(result.clipIds, std::vector<std::string>{tracks[1].clips[0].id});

    EXPECT_EQ(f.undo->undoActionName(), "Record Voiceover");
    f.undo->undo();
    EXPECT_EQ(s().timelines, before);
    EXPECT_FALSE(f.undo->canUndo());
    EXPECT_THROW(s().stopVoiceover("Record Voiceover"), VoiceoverFailure);  // nothing left to stop
}

TEST_F(SessionRecording, ClosingTheProjectCancelsTheRecordingAndKeepsItsFolder) {
    ASSERT_EQ(start(false), "");
    const auto folder = dir.path() / "Voiceovers" / recorder().context()->id;
    s().tearDownForClose();
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::cancelled);
    EXPECT_FALSE(s().isVoiceoverCapturingInto(s().activeTimelineId));
    EXPECT_TRUE(fs::exists(folder));
}

TEST_F(SessionRecording, PlayAlongPlaysFromTheStartAndPausesWhenTheCaptureEnds) {
    auto engine = std::make_shared<RecordingPlaybackEngine>(s());
    s().setPlaybackEngine(engine);
    s().setCurrentFrame(100);
    ASSERT_EQ(start(true), "");
    ASSERT_FALSE(engine->seeks.empty());
    EXPECT_EQ(engine->seeks.back().first, 100);
    EXPECT_TRUE(recorder().startedPlayback());
    EXPECT_TRUE(s().isPlaying());

    script->input_lost = true;
    f.clock.advance(0.1);
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::stopped);
    EXPECT_EQ(recorder().message(),
              "Recording stopped because the microphone became unavailable. The take is ready to add.");
    EXPECT_FALSE(s().isPlaying());
    EXPECT_FALSE(recorder().startedPlayback());

    // At the end of the timeline there is nothing to play along with.
    engine->calls.clear();
    s().setCurrentFrame(900);
    ASSERT_EQ(start(true), "");
    EXPECT_EQ(engine->count("resume"), 0);
    EXPECT_FALSE(recorder().startedPlayback());
}

TEST_F(SessionRecording, AFailedImportKeepsTheTakeAndStoppingAgainRetriesIt) {
    s().setCurrentFrame(300);
    ASSERT_EQ(start(false), "");
    script->seconds = 0;  // nothing was heard
    const std::vector<Timeline> before = s().timelines;
    const std::string path = recorder().recoveryURL()->string();
    try {
        s().stopVoiceover("Record Voiceover");
        ADD_FAILURE() << "an empty take was placed";
    } catch (const VoiceoverFailure& e) {
        EXPECT_EQ(e.message(), "The recording contains no readable audio. Its original remains at " + path + ".");
    }
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::stopped);
    EXPECT_EQ(recorder().message(), "The recording contains no readable audio. Its original remains at " + path + ".");
    EXPECT_EQ(s().timelines, before);
    EXPECT_FALSE(f.undo->canUndo());

    platform::audiocapture::write_sine_wav(path, 1.0);
    const VoiceoverResult result = s().stopVoiceover("Record Voiceover");
    EXPECT_EQ(result.startFrame, 300);
    EXPECT_EQ(result.recoveryPath, path);
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::finished);
}

TEST_F(SessionRecording, TheMicrophoneRecorderKeepsTakesInTheUserDataFolder) {
    documenttest::ensureApplication();
    testsupport::EnvGuard env;
    env.set("HOME", dir.path().string()).set("XDG_DATA_HOME", (dir.path() / "data").string());
    s().voiceover.reset();
    EXPECT_EQ(s().voiceoverRecorder().recoveryRoot(), dir.path() / "data" / "KlavoraEditor" / "Voiceovers");
    if (!QMediaDevices::audioInputs().isEmpty()) GTEST_SKIP() << "this machine has an audio input";
    // Without an input device the start fails and leaves the take's context for inspection.
    s().setCurrentFrame(300);
    EXPECT_EQ(start(false), "The microphone could not start recording. Check your input device.");
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::failed);
    ASSERT_TRUE(recorder().recoveryURL().has_value());
    EXPECT_TRUE(fs::exists(recorder().recoveryURL()->parent_path() / "take.json"));
    EXPECT_FALSE(s().isVoiceoverCapturingInto(s().activeTimelineId));
}

TEST_F(SessionRecording, StartsThatOutliveTheirMomentAreRefusedOrCancelled) {
    grant = false;
    s().setCurrentFrame(300);
    EXPECT_EQ(start(false), "(pending)");
    EXPECT_TRUE(s().isVoiceoverCapturingInto(s().activeTimelineId));
    s().setCurrentFrame(301);  // the playhead moved while access was asked for
    pending.at(0)(true);
    EXPECT_TRUE(started);
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::failed);
    EXPECT_EQ(recorder().message(),
              "The timeline or viewer changed while microphone access was requested. Start recording again.");
    EXPECT_FALSE(fs::exists(dir.path() / "Voiceovers"));

    // Closing the project while access is asked for cancels the take.
    EXPECT_EQ(start(false), "(pending)");
    s().previewSessionClosed = true;
    recorder().cancel();
    pending.at(1)(true);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(recorder().state(), VoiceoverRecorder::State::cancelled);
    EXPECT_EQ(start(false), "This project is closed.");
}

} // namespace
} // namespace klavora::editor
