#include "platform/audioinput/memory/scripted_audio_input.h"

namespace platform::audioinput {

class ScriptedStream final : public InputStream {
public:
    ScriptedStream(std::shared_ptr<ScriptedAudioInput> input, std::uint64_t number) : input_(std::move(input)), number_(number) {}
    ~ScriptedStream() override {
        std::lock_guard lock(input_->mutex_);
        if (input_->stream_ != number_) return;
        input_->stream_ = 0;
        input_->data_ = nullptr;
        input_->fault_ = nullptr;
    }

private:
    std::shared_ptr<ScriptedAudioInput> input_;
    std::uint64_t number_;
};

void ScriptedAudioInput::set_config(std::optional<InputConfig> config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

void ScriptedAudioInput::fail_next_open(bool building, std::string message) {
    std::lock_guard lock(mutex_);
    next_failure_.emplace(building, message);
}

std::optional<InputConfig> ScriptedAudioInput::default_input_config() {
    std::lock_guard lock(mutex_);
    return config_;
}

std::unique_ptr<InputStream> ScriptedAudioInput::open(const InputConfig&, DataCallback data, FaultCallback fault) {
    std::lock_guard lock(mutex_);
    ++opens_;
    if (next_failure_) {
        auto failure = *next_failure_;
        next_failure_.reset();
        throw failure;
    }
    data_ = std::move(data);
    fault_ = std::move(fault);
    stream_ = static_cast<std::uint64_t>(opens_);
    return std::make_unique<ScriptedStream>(shared_from_this(), stream_);
}

// Callbacks run under the lock, so a stream cannot close in the middle of one.
bool ScriptedAudioInput::deliver(const void* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    if (!data_) return false;
    data_(samples, count);
    return true;
}

bool ScriptedAudioInput::deliver_f32(const std::vector<float>& samples) { return deliver(samples.data(), samples.size()); }

bool ScriptedAudioInput::fault(FaultKind kind, const std::string& message) {
    std::lock_guard lock(mutex_);
    if (!fault_) return false;
    fault_({kind, message});
    return true;
}

int ScriptedAudioInput::opens() const {
    std::lock_guard lock(mutex_);
    return opens_;
}

bool ScriptedAudioInput::open_now() const {
    std::lock_guard lock(mutex_);
    return stream_ != 0;
}

}  // namespace platform::audioinput
