// The voiceover recorder's take folders and state machine, recording with the scripted capture
// into real WAV files.
#include "KlavoraEditor/engine/voiceover/VoiceoverRecorder.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "platform/audiocapture/memory/scripted_audio_capture.h"
#include "platform/fs/fs.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sys/stat.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using State = VoiceoverRecorder::State;
using platform::audiocapture::CaptureScript;
using platform::audiocapture::ScriptedAudioCapture;

std::string messageOf(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool isCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TaskCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

class Recorder : public ::testing::Test {
protected:
    Recorder() {
        root = dir.path() / "Support" / "KlavoraEditor" / "Voiceovers";
        recorder = VoiceoverRecorder::make({
            root,
            [this](std::function<void(bool)> answer) {
                if (autoGrant) answer(true);
                else pendingAnswers.push_back(std::move(answer));
            },
            [this](const fs::path& file) {
                if (factoryError) throw platform::audiocapture::CaptureError(*factoryError);
                return ScriptedAudioCapture::factory(script)(file);
            },
            [this](double delay, std::function<void()> work) { queue.push_back({now + delay, std::move(work)}); },
            [this](std::function<void()> changed) {
                deviceChanged = std::move(changed);
                return [this] { deviceChanged = nullptr; };
            },
        });
        recorder->onStateChanged = [this] { ++stateCalls; };
    }

    VoiceoverRecorder::Context context(int64_t startFrame = 300, int64_t fps = 30) {
        VoiceoverRecorder::Context c;
        c.id = "TAKE-" + std::to_string(++takes);
        c.sessionID = "S";
        c.timelineID = "T";
        c.startFrame = startFrame;
        c.fps = fps;
        c.createdAt = 1'800'000'000.5;
        return c;
    }

    // Starts with the given checks; the outcome lands in `outcome` (a sentinel until it arrives).
    void start(VoiceoverRecorder::Context c, std::function<bool()> isCurrent = [] { return true; },
               VoiceoverRecorder::Prepare prepare = [](VoiceoverRecorder::Done done) { done(nullptr); }) {
        arrived = false;
        recorder->start(std::move(c), std::move(isCurrent), std::move(prepare), [this](std::exception_ptr e) {
            arrived = true;
            outcome = e;
        });
    }

    // Runs the work that falls due within `seconds`.
    void advance(double seconds) {
        now += seconds;
        for (bool ran = true; ran;) {
            ran = false;
            for (std::size_t i = 0; i < queue.size(); ++i) {
                if (queue[i].first <= now + 1e-9) {
                    auto work = std::move(queue[i].second);
                    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
                    work();
                    ran = true;
                    break;
                }
            }
        }
    }

    testsupport::TempDir dir;
    fs::path root;
    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::optional<std::string> factoryError;
    bool autoGrant = true;
    std::vector<std::function<void(bool)>> pendingAnswers;
    std::function<void()> deviceChanged;
    double now = 0;
    std::vector<std::pair<double, std::function<void()>>> queue;
    std::shared_ptr<VoiceoverRecorder> recorder;
    int stateCalls = 0;
    int takes = 0;
    bool arrived = false;
    std::exception_ptr outcome;
};

TEST_F(Recorder, RecordsATakeIntoAnOwnerOnlyFolderAndStopsTwiceWithTheSameTake) {
    std::vector<std::string> changes;
    recorder->onPropertyChanged = [&](std::string_view p) { changes.emplace_back(p); };
    auto c = context();
    c.projectPath = "/projects/A.klproject";
    start(c);
    ASSERT_TRUE(arrived);
    ASSERT_EQ(messageOf(outcome), "");
    EXPECT_EQ(recorder->state(), State::recording);
    EXPECT_TRUE(recorder->isBusy());
    EXPECT_TRUE(recorder->isCapturing("T"));
    EXPECT_FALSE(recorder->isCapturing("other"));
    const fs::path folder = root / c.id;
    EXPECT_EQ(recorder->recoveryURL(), folder / "Voiceover.wav");
    for (const fs::path& made : {root.parent_path().parent_path(), root.parent_path(), root, folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    EXPECT_EQ(VoiceoverRecorder::decodeContext(platform::fs::read_file(folder / "take.json")), c);
    EXPECT_EQ(script->calls, (std::vector<std::string>{"prepare", "record"}));
    ASSERT_TRUE(deviceChanged);

    // The ticker polls ten times a second; only changes are announced.
    script->seconds = 1.5;
    script->power = -20;
    advance(0.1);
    EXPECT_EQ(recorder->elapsedSeconds(), 1.5);
    EXPECT_EQ(recorder->levelDB(), -20);
    changes.clear();
    advance(0.1);
    EXPECT_TRUE(changes.empty());
    script->power = -std::numeric_limits<float>::infinity();
    advance(0.1);
    EXPECT_EQ(recorder->levelDB(), -120);
    script->power = std::numeric_limits<float>::quiet_NaN();
    advance(0.1);
    EXPECT_EQ(recorder->levelDB(), -120);

    script->seconds = 2.0;
    stateCalls = 0;
    const VoiceoverTake first = recorder->stop();
    const VoiceoverTake second = recorder->stop();
    EXPECT_EQ(stateCalls, 2);
    EXPECT_EQ(first.context, c);
    EXPECT_EQ(first.url, folder / "Voiceover.wav");
    EXPECT_EQ(second.url, first.url);
    EXPECT_EQ(recorder->state(), State::stopped);
    EXPECT_EQ(recorder->elapsedSeconds(), 2.0);
    EXPECT_EQ(recorder->levelDB(), -120);
    EXPECT_FALSE(deviceChanged);  // unregistered
    EXPECT_EQ(fs::file_size(first.url), 44u + 2u * 48000u * 2u);
    advance(1);  // the ticker has ended
    EXPECT_EQ(recorder->elapsedSeconds(), 2.0);

    // Cancelling a stopped take keeps its files.
    recorder->cancel();
    EXPECT_EQ(recorder->state(), State::cancelled);
    EXPECT_EQ(recorder->message(), "Recording cancelled. The take remains in the Voiceovers folder.");
    EXPECT_TRUE(fs::exists(first.url));
    EXPECT_TRUE(fs::exists(folder / "take.json"));
    EXPECT_THROW(recorder->stop(), VoiceoverFailure);
}

TEST_F(Recorder, PermissionAnswersOfReplacedAttemptsChangeNothing) {
    autoGrant = false;
    start(context());
    EXPECT_EQ(recorder->state(), State::requesting);
    EXPECT_FALSE(recorder->canFinish());
    EXPECT_EQ(messageOf([&] {
        std::exception_ptr e;
        recorder->start(context(), [] { return true; }, [](auto done) { done(nullptr); }, [&](auto error) { e = error; });
        return e;
    }()), "A voiceover is already in progress.");
    ASSERT_EQ(pendingAnswers.size(), 1u);
    EXPECT_EQ(recorder->context()->id, "TAKE-1");

    // Cancelled while the prompt is open: no take file was chosen, so no message; the late
    // answer ends in a cancellation and makes no folder.
    recorder->cancel();
    EXPECT_EQ(recorder->state(), State::cancelled);
    EXPECT_EQ(recorder->message(), std::nullopt);
    pendingAnswers[0](true);
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(isCancellation(outcome));
    EXPECT_FALSE(fs::exists(root));

    // A refusal meant for an earlier attempt leaves the new one alone.
    start(context());
    recorder->cancel();
    start(context());
    ASSERT_EQ(pendingAnswers.size(), 3u);
    pendingAnswers[1](false);
    EXPECT_TRUE(isCancellation(outcome));
    EXPECT_EQ(recorder->state(), State::requesting);
    EXPECT_EQ(recorder->message(), std::nullopt);
    pendingAnswers[2](false);
    EXPECT_EQ(recorder->state(), State::failed);
    const std::string off =
        "Microphone access is off. Enable Klavora Editor in System Settings > Privacy & Security > Microphone.";
    EXPECT_EQ(recorder->message(), off);
    EXPECT_EQ(messageOf(outcome), off);
    EXPECT_THROW(recorder->stop(), VoiceoverFailure);
}

TEST_F(Recorder, FailedStartsEndInFailedWithTheirReason) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& folder)> arrange;
        int currentChecksPassing = 2;
        std::string message;
        bool wroteContext = false;
    };
    const std::vector<Case> cases = {
        {"viewer changed during the prompt", {}, 0,
         "The timeline or viewer changed while microphone access was requested. Start recording again."},
        {"viewer changed during the prepare step", {}, 1,
         "The timeline or viewer changed while recording was prepared. Start recording again."},
        {"take audio exists", [](const fs::path& f) { fs::create_directories(f); platform::fs::atomic_write(f / "Voiceover.wav", "x"); },
         2, "This voiceover take already exists. Start a new recording."},
        {"input cannot prepare", [this](const fs::path&) { script->prepare_succeeds = false; }, 2,
         "The microphone could not start recording. Check your input device.", true},
        {"input cannot begin", [this](const fs::path&) { script->record_succeeds = false; }, 2,
         "The microphone could not start recording. Check your input device.", true},
        {"capture cannot be made", [this](const fs::path&) { factoryError = "No place for the recording."; }, 2,
         "No place for the recording.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<CaptureScript>();
        factoryError.reset();
        const auto ctx = context();
        const fs::path folder = root / ctx.id;
        if (c.arrange) c.arrange(folder);
        auto checks = std::make_shared<int>(0);
        start(ctx, [checks, passing = c.currentChecksPassing] { return (*checks)++ < passing; });
        ASSERT_TRUE(arrived);
        EXPECT_EQ(messageOf(outcome), c.message);
        EXPECT_EQ(recorder->state(), State::failed);
        EXPECT_EQ(recorder->message(), c.message);
        EXPECT_EQ(fs::exists(folder / "take.json"), c.wroteContext);
        EXPECT_EQ(recorder->recoveryURL().has_value(), c.wroteContext);
        EXPECT_FALSE(deviceChanged);
        EXPECT_TRUE(queue.empty());
        if (c.wroteContext) {
            EXPECT_TRUE(fs::exists(folder));  // never deleted
        }
    }

    // The prepare step's own error, and a folder that already holds the context file.
    start(context(), [] { return true; },
          [](VoiceoverRecorder::Done done) { done(std::make_exception_ptr(std::runtime_error("Playback failed."))); });
    EXPECT_EQ(messageOf(outcome), "Playback failed.");
    EXPECT_EQ(recorder->message(), "Playback failed.");
    const auto ctx = context();
    fs::create_directories(root / ctx.id);
    platform::fs::atomic_write(root / ctx.id / "take.json", "{}");
    start(ctx);
    EXPECT_EQ(recorder->state(), State::failed);
    EXPECT_NE(messageOf(outcome).find("File exists"), std::string::npos) << messageOf(outcome);
    EXPECT_EQ(platform::fs::read_file(root / ctx.id / "take.json"), "{}");
}

TEST_F(Recorder, CapturesEndOnTheirOwnWithATakeReadyToAdd) {
    struct Case {
        std::string name;
        int64_t startFrame;
        int64_t fps;
        std::function<void()> happen;
        std::optional<std::string> message;  // none: still recording
    };
    const std::vector<Case> cases = {
        {"length limit", 99'999'999, 30, [this] { script->seconds = 1.0 / 30; advance(0.1); },
         "Recording reached the supported timeline length. The take is ready to add."},
        {"below the limit", 99'999'970, 30, [this] { script->seconds = 0.99; advance(0.1); }, std::nullopt},
        {"no frame rate", 99'999'999, 0, [this] { script->seconds = 10; advance(0.1); }, std::nullopt},
        {"input lost", 0, 30, [this] { script->input_lost = true; advance(0.1); },
         "Recording stopped because the microphone became unavailable. The take is ready to add."},
        {"device changed", 0, 30, [this] { deviceChanged(); advance(0); },
         "The microphone changed. Recording stopped and the take is ready to add."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<CaptureScript>();
        start(context(c.startFrame, c.fps));
        ASSERT_EQ(recorder->state(), State::recording);
        int ended = 0;
        recorder->onCaptureEnded = [&] { ++ended; };
        recorder->setStartedPlayback(true);
        c.happen();
        if (!c.message) {
            EXPECT_EQ(recorder->state(), State::recording);
            EXPECT_EQ(ended, 0);
            recorder->cancel();
            EXPECT_EQ(ended, 1);
            continue;
        }
        EXPECT_EQ(recorder->state(), State::stopped);
        EXPECT_EQ(recorder->message(), c.message);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(recorder->startedPlayback());
        EXPECT_EQ(recorder->levelDB(), -120);
        advance(1);
        EXPECT_EQ(recorder->state(), State::stopped);
        const VoiceoverTake take = recorder->stop();
        EXPECT_TRUE(fs::exists(take.url));
        EXPECT_EQ(ended, 1);
    }
}

TEST_F(Recorder, ContextsReadBackFromTheirFileForm) {
    auto c = context();
    const std::string text = VoiceoverRecorder::encodeContext(c);
    const auto json = nlohmann::json::parse(text);
    EXPECT_FALSE(json.contains("projectPath"));
    EXPECT_EQ(text.rfind(R"({"id":"TAKE-1","sessionID":"S","timelineID":"T","startFrame":300,"fps":30,"createdAt":)", 0), 0u)
        << text;
    EXPECT_DOUBLE_EQ(json.at("createdAt").get<double>(), 1'800'000'000.5 - 978'307'200);
    EXPECT_EQ(VoiceoverRecorder::decodeContext(text), c);
    EXPECT_EQ(VoiceoverRecorder::decodeContext(
                  R"({"id":"A","sessionID":"S","timelineID":"T","startFrame":5,"fps":24,"createdAt":0,"extra":1})")
                  .startFrame,
              5);
    EXPECT_THROW(VoiceoverRecorder::decodeContext(R"({"id":"A","sessionID":"S","timelineID":"T","fps":24,"createdAt":0})"),
                 std::invalid_argument);
    EXPECT_THROW(VoiceoverRecorder::decodeContext("[]"), std::invalid_argument);
}

} // namespace
} // namespace klavora::editor
