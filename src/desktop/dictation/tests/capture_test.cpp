#include "platform/audioinput/memory/scripted_audio_input.h"
#include "src/base/error/error.h"
#include "src/desktop/dictation/dictation_lease.h"
#include "testsupport/commands/command_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace klavora::dictation {
namespace {

namespace audio = platform::audioinput;

class OneWindow final : public dispatch::Host {
public:
    dispatch::ManagedState& state() override { return state_; }
    dispatch::EventSink& events() override { return events_; }
    runtime::Runtime& runtime() override { return runtime_; }
    std::vector<std::string> window_labels() const override { return {"main"}; }
    testsupport::RecordedEvents events_;

private:
    dispatch::ManagedState state_;
    runtime::Runtime runtime_{{1, 1}};
};

// Waits (up to 20 s) for `done`.
template <class Done>
bool eventually(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Capture {
    OneWindow app;
    std::shared_ptr<audio::ScriptedAudioInput> input = std::make_shared<audio::ScriptedAudioInput>();
    DictationLease lease{input};

    Capture() { lease.claim(app, "main", {"rec", "main"}, false, 0); }
    std::string start_error(const std::string& id = "cap") {
        try {
            lease.audio_start(app, "main", id, "rec");
        } catch (const AppError& e) {
            return e.text();
        }
        return "";
    }
    std::vector<Json> named(const std::string& name) {
        std::vector<Json> out;
        for (const auto& e : app.events_.named(name)) out.push_back(Json::parse(e.payload));
        return out;
    }
};

TEST(DictationCapture, FramesFollowFiveSilentOnesAndTheTailComesWithTheStop) {
    Capture c;
    ASSERT_EQ(c.lease.audio_start(c.app, "main", "cap", "rec"), (Json{{"sampleRate", 16000}}));
    ASSERT_TRUE(c.app.events_.wait_for("dictation://audio-frame", 5));
    auto silent = c.named("dictation://audio-frame");
    EXPECT_EQ(silent[0].dump(), Json({{"captureId", "cap"}, {"pcmBase64", dispatch::base64_encode(std::string(1280, '\0'))}, {"rms", 0.0}}).dump());

    // 2000 samples at 48 kHz: one whole frame goes out, the rest waits for the stop.
    ASSERT_TRUE(c.input->deliver_f32(std::vector<float>(2000, 0.5f)));
    ASSERT_TRUE(c.app.events_.wait_for("dictation://audio-frame", 6));
    EXPECT_FLOAT_EQ(c.named("dictation://audio-frame")[5]["rms"].get<float>(), 0.5f);

    // Starting the same capture again starts nothing; another capture is refused.
    EXPECT_EQ(c.start_error("cap"), "");
    EXPECT_EQ(c.start_error("other"), "lease_busy: native microphone capture is already active");
    EXPECT_EQ(c.input->opens(), 1);

    EXPECT_EQ(c.lease.audio_stop("chat:x", "cap"), (Json{{"tailBase64", nullptr}, {"captureIncomplete", false}}));
    auto stopped = c.lease.audio_stop("main", "cap");
    EXPECT_EQ(stopped["captureIncomplete"], false);
    ASSERT_TRUE(stopped["tailBase64"].is_string());
    EXPECT_EQ(stopped["tailBase64"].get<std::string>().size(), 4 * ((27 * 2 + 2) / 3));  // 27 samples left
    EXPECT_FALSE(c.input->open_now());
}

TEST(DictationCapture, StartsNeedTheLeaseAndAWorkingInput) {
    Capture c;
    try {
        c.lease.audio_start(c.app, "main", "cap", "other-recording");
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "lease_busy: microphone lease is no longer owned by this recording");
    }
    EXPECT_EQ(c.start_error(std::string(129, 'c')), "invalid native dictation capture id");
    c.input->set_config(std::nullopt);
    EXPECT_EQ(c.start_error(), "microphone_missing: no default input device");
    c.input->set_config(audio::InputConfig{0, 1, audio::SampleFormat::I16});
    EXPECT_EQ(c.start_error(), "microphone_unavailable: invalid microphone sample rate");
    c.input->set_config(audio::InputConfig{44100, 2, audio::SampleFormat::I16});
    c.input->fail_next_open(true, "busy");
    EXPECT_EQ(c.start_error(), "microphone_unavailable: unsupported i16 input stream: busy");
    c.input->fail_next_open(false, "suspended");
    EXPECT_EQ(c.start_error(), "microphone_unavailable: start input stream: suspended");
    EXPECT_EQ(c.start_error(), "");
}

TEST(DictationCapture, RebuildsTwiceThenReportsTheLossOnce) {
    Capture c;
    ASSERT_EQ(c.start_error(), "");
    for (int rebuilt = 1; rebuilt <= 2; ++rebuilt) {
        ASSERT_TRUE(eventually([&] { return c.input->open_now(); }));
        if (rebuilt == 2) {
            c.input->set_config(audio::InputConfig{16000, 1, audio::SampleFormat::F32});
            ASSERT_TRUE(c.input->deliver_f32(std::vector<float>(300, 0.1f)));  // 100 samples at 16 kHz, pending
        }
        ASSERT_TRUE(c.input->fault(audio::FaultKind::Rerouted, "moved"));
        ASSERT_TRUE(eventually([&] { return c.input->opens() == rebuilt + 1 && c.input->open_now(); }));
    }
    // The rate changed on the second rebuild: the audio before it went out flushed, as one short frame.
    ASSERT_TRUE(c.app.events_.wait_for("dictation://audio-frame", 6));
    auto flushed = c.named("dictation://audio-frame")[5];
    EXPECT_EQ(flushed["rms"], 0.0);
    EXPECT_EQ(flushed["pcmBase64"].get<std::string>().size(), dispatch::base64_encode(std::string(200, '\0')).size());

    ASSERT_TRUE(c.input->fault(audio::FaultKind::Xrun, "glitch"));
    ASSERT_TRUE(c.input->fault(audio::FaultKind::Rerouted, "moved again"));
    ASSERT_TRUE(c.app.events_.wait_for("dictation://audio-error"));
    ASSERT_TRUE(c.input->fault(audio::FaultKind::DeviceLost, "gone"));
    // A frame after the fault shows the thread has looked at it.
    ASSERT_TRUE(c.input->deliver_f32(std::vector<float>(640, 0.1f)));
    ASSERT_TRUE(c.app.events_.wait_for("dictation://audio-frame", 7));
    c.lease.audio_stop("main", "cap");
    auto errors = c.named("dictation://audio-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].dump(), R"({"captureId":"cap","kind":"device_lost","message":"moved again"})");
    EXPECT_EQ(c.input->opens(), 3);
}

TEST(DictationCapture, AHoldThatEndsStopsItsCapture) {
    Capture c;
    ASSERT_EQ(c.start_error(), "");
    c.lease.stop_active(c.app, "main", "privacy_changed");
    EXPECT_FALSE(c.input->open_now());
    EXPECT_EQ(c.named("dictation://audio-error").back().dump(), R"({"captureId":"cap","kind":"privacy_changed","message":"privacy_changed"})");
    EXPECT_EQ(c.lease.audio_stop("main", "cap"), (Json{{"tailBase64", nullptr}, {"captureIncomplete", false}}));
}

}  // namespace
}  // namespace klavora::dictation
