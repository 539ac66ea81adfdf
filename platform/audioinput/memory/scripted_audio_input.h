#pragma once
// A microphone without a device, for tests: the test decides the configuration, refuses opens and
// delivers blocks and faults to the open stream from its own thread.

#include "platform/audioinput/audio_input.h"

#include <mutex>
#include <optional>
#include <vector>

namespace platform::audioinput {

class ScriptedAudioInput final : public AudioInput, public std::enable_shared_from_this<ScriptedAudioInput> {
public:
    // What the next calls answer; nothing means no default input device.
    void set_config(std::optional<InputConfig> config);
    void fail_next_open(bool building, std::string message);

    std::optional<InputConfig> default_input_config() override;
    std::unique_ptr<InputStream> open(const InputConfig& config, DataCallback data, FaultCallback fault) override;

    // To the open stream, as its input thread would; false when no stream is open.
    bool deliver_f32(const std::vector<float>& samples);
    bool deliver(const void* samples, std::size_t count);
    bool fault(FaultKind kind, const std::string& message);
    int opens() const;
    bool open_now() const;

private:
    friend class ScriptedStream;
    mutable std::mutex mutex_;
    std::optional<InputConfig> config_{InputConfig{48000, 1, SampleFormat::F32}};
    std::optional<OpenError> next_failure_;
    DataCallback data_;
    FaultCallback fault_;
    int opens_ = 0;
    std::uint64_t stream_ = 0;  // the open stream's number, 0 when none is open
};

}  // namespace platform::audioinput
