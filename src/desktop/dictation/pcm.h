#pragma once
// The dictation signal path: samples of any input format to floating point, channels mixed to
// mono, then a low-pass filter, linear resampling to 16 kHz and 16-bit little-endian frames of
// 40 ms. No threads, locks or devices.

#include "platform/audioinput/audio_input.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::dictation {

inline constexpr std::uint32_t kOutputRate = 16000;
inline constexpr std::size_t kFrameSamples = 640;
inline constexpr std::size_t kFrameBytes = kFrameSamples * 2;

using platform::audioinput::SampleFormat;

// Sample `index` of an interleaved buffer of `format`, as a float in about [-1, 1].
float pcm_sample_to_f32(const void* samples, std::size_t index, SampleFormat format);
// The mean of each group of `channels` samples (the last group may be shorter).
std::vector<float> downmix(const void* samples, std::size_t count, SampleFormat format, std::uint16_t channels);

class NativePcmEncoder {
public:
    // Throws AppError "microphone_unavailable: invalid microphone sample rate" for 0.
    explicit NativePcmEncoder(std::uint32_t input_rate);

    std::uint32_t input_rate() const { return rate_; }
    // Low-pass filters one input sample into the pending input.
    void push(float sample);
    // Complete 1280-byte frames; without `flush`, the last input sample waits for its neighbour.
    std::vector<std::string> resample(bool flush = false);
    // Everything left, as bytes (not necessarily a whole frame), or nothing.
    std::optional<std::string> flush();

private:
    std::uint32_t rate_;
    std::vector<float> input_;
    std::vector<std::int16_t> output_;
    double position_ = 0;
    float filter_state_ = 0;
    float filter_alpha_;
    bool filter_primed_ = false;
};

}  // namespace klavora::dictation
