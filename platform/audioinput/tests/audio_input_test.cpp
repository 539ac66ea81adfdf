#include "platform/audioinput/memory/scripted_audio_input.h"
#include "platform/audioinput/pulse/pulse_audio_input.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform::audioinput {
namespace {

TEST(PulseAudioInput, WithoutAServerThereIsNoDefaultInput) {
    const char* before = std::getenv("PULSE_SERVER");
    std::string saved = before ? before : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/klavora-test-pulse", 1);
    auto input = pulse_audio_input();
    EXPECT_EQ(input->default_input_config(), std::nullopt);
    try {
        input->open({48000, 1, SampleFormat::F32}, [](const void*, std::size_t) {}, [](const StreamFault&) {});
        ADD_FAILURE() << "a stream opened without a server";
    } catch (const OpenError& e) {
        EXPECT_TRUE(e.building);
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    if (before) ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
}

TEST(ScriptedAudioInput, DeliversToTheOpenStreamOnlyWhileItLives) {
    auto input = std::make_shared<ScriptedAudioInput>();
    std::vector<float> got;
    std::vector<std::string> faults;
    EXPECT_FALSE(input->deliver_f32({1.0f}));
    {
        auto stream = input->open(*input->default_input_config(),
                                  [&](const void* s, std::size_t n) { got.insert(got.end(), static_cast<const float*>(s), static_cast<const float*>(s) + n); },
                                  [&](const StreamFault& f) { faults.push_back(f.message); });
        EXPECT_TRUE(input->deliver_f32({0.5f, -0.5f}));
        EXPECT_TRUE(input->fault(FaultKind::Xrun, "overrun"));
        EXPECT_TRUE(input->open_now());
    }
    EXPECT_FALSE(input->open_now());
    EXPECT_FALSE(input->deliver_f32({1.0f}));
    EXPECT_EQ(got, (std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(faults, std::vector<std::string>{"overrun"});
    input->fail_next_open(false, "busy");
    EXPECT_THROW(input->open({}, {}, {}), OpenError);
    EXPECT_EQ(input->opens(), 2);
    EXPECT_EQ(format_name(SampleFormat::U24), "u24");
}

}  // namespace
}  // namespace platform::audioinput
