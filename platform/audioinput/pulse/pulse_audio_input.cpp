#include "platform/audioinput/pulse/pulse_audio_input.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <thread>
#include <vector>

namespace platform::audioinput {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr const char* kApplication = "Klavora";

pa_sample_spec spec_of(const InputConfig& config) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    return spec;
}

pa_simple* connect(const InputConfig& config, int& error) {
    auto spec = spec_of(config);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(config.sample_rate / 100 * config.channels * sizeof(float));  // 10 ms
    return pa_simple_new(nullptr, kApplication, PA_STREAM_RECORD, nullptr, "Dictation", &spec, nullptr, &attr, &error);
}

// Reads 10 ms blocks on its own thread until destroyed; a failed read is a lost device.
class PulseStream final : public InputStream {
public:
    PulseStream(pa_simple* simple, const InputConfig& config, DataCallback data, FaultCallback fault)
        : simple_(simple), data_(std::move(data)), fault_(std::move(fault)) {
        block_.resize(config.sample_rate / 100 * config.channels);
        thread_ = std::thread([this] { run(); });
    }
    ~PulseStream() override {
        stop_.store(true);
        thread_.join();
        pa_simple_free(simple_);
    }

private:
    void run() {
        while (!stop_.load()) {
            int error = 0;
            if (pa_simple_read(simple_, block_.data(), block_.size() * sizeof(float), &error) < 0) {
                fault_({FaultKind::DeviceLost, pa_strerror(error)});
                return;
            }
            data_(block_.data(), block_.size());
        }
    }

    pa_simple* simple_;
    DataCallback data_;
    FaultCallback fault_;
    std::vector<float> block_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PulseAudioInput final : public AudioInput {
public:
    std::optional<InputConfig> default_input_config() override {
        InputConfig config{kRate, 1, SampleFormat::F32};
        int error = 0;
        pa_simple* probe = connect(config, error);
        if (!probe) return std::nullopt;  // no server, or no source to record from
        pa_simple_free(probe);
        return config;
    }

    std::unique_ptr<InputStream> open(const InputConfig& config, DataCallback data, FaultCallback fault) override {
        if (config.format != SampleFormat::F32) throw OpenError(true, "the server delivers 32-bit float samples only");
        int error = 0;
        pa_simple* simple = connect(config, error);
        if (!simple) throw OpenError(true, pa_strerror(error));
        return std::make_unique<PulseStream>(simple, config, std::move(data), std::move(fault));
    }
};

}  // namespace

std::shared_ptr<AudioInput> pulse_audio_input() { return std::make_shared<PulseAudioInput>(); }

}  // namespace platform::audioinput
