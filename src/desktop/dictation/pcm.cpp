#include "src/desktop/dictation/pcm.h"

#include "src/base/error/error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace klavora::dictation {
namespace {

template <class T>
T at(const void* samples, std::size_t index) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(samples) + index * sizeof(T), sizeof(T));
    return value;
}

void append_le(std::string& out, std::int16_t sample) {
    auto bits = static_cast<std::uint16_t>(sample);
    out += static_cast<char>(bits & 0xFF);
    out += static_cast<char>(bits >> 8);
}

std::string frame_bytes(const std::vector<std::int16_t>& samples) {
    std::string out;
    out.reserve(samples.size() * 2);
    for (auto s : samples) append_le(out, s);
    return out;
}

std::int16_t to_i16(float v) {
    v = std::clamp(v, -1.0f, 1.0f);
    float scaled = v < 0 ? v * 32768.0f : v * 32767.0f;
    auto rounded = std::lround(scaled);  // halves away from zero
    return static_cast<std::int16_t>(std::clamp<long>(rounded, -32768, 32767));
}

}  // namespace

float pcm_sample_to_f32(const void* samples, std::size_t index, SampleFormat format) {
    switch (format) {
    case SampleFormat::I8: return static_cast<float>(at<std::int8_t>(samples, index)) * 0x1p-7f;
    case SampleFormat::I16: return static_cast<float>(at<std::int16_t>(samples, index)) * 0x1p-15f;
    case SampleFormat::I24: return static_cast<float>(at<std::int32_t>(samples, index)) * 0x1p-23f;
    case SampleFormat::I32: return static_cast<float>(at<std::int32_t>(samples, index)) * 0x1p-31f;
    case SampleFormat::I64: return static_cast<float>(at<std::int64_t>(samples, index)) * 0x1p-63f;
    case SampleFormat::U8: return static_cast<float>(static_cast<int>(at<std::uint8_t>(samples, index)) - 128) * 0x1p-7f;
    case SampleFormat::U16: return static_cast<float>(static_cast<int>(at<std::uint16_t>(samples, index)) - 32768) * 0x1p-15f;
    case SampleFormat::U24:
        return static_cast<float>(static_cast<std::int64_t>(at<std::uint32_t>(samples, index)) - 8388608) * 0x1p-23f;
    case SampleFormat::U32:
        return static_cast<float>(static_cast<std::int32_t>(at<std::uint32_t>(samples, index) - 0x80000000u)) * 0x1p-31f;
    case SampleFormat::U64:
        return static_cast<float>(static_cast<std::int64_t>(at<std::uint64_t>(samples, index) - 0x8000000000000000ull)) * 0x1p-63f;
    case SampleFormat::F32: return at<float>(samples, index);
    case SampleFormat::F64: return static_cast<float>(at<double>(samples, index));
    }
    return 0;
}

std::vector<float> downmix(const void* samples, std::size_t count, SampleFormat format, std::uint16_t channels) {
    const std::size_t c = std::max<std::uint16_t>(channels, 1);
    std::vector<float> mono;
    mono.reserve((count + c - 1) / c);
    for (std::size_t start = 0; start < count; start += c) {
        const std::size_t end = std::min(count, start + c);
        float sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += pcm_sample_to_f32(samples, i, format);
        mono.push_back(c == 1 ? sum : sum / static_cast<float>(end - start));
    }
    return mono;
}

NativePcmEncoder::NativePcmEncoder(std::uint32_t input_rate) : rate_(input_rate) {
    if (input_rate == 0) throw AppError::other("microphone_unavailable: invalid microphone sample rate");
    const double rate = input_rate;
    const double cutoff = std::min(0.45 * rate, 7200.0);
    const double dt = 1.0 / rate;
    const double rc = 1.0 / (2.0 * std::numbers::pi * cutoff);
    filter_alpha_ = static_cast<float>(dt / (dt + rc));
    input_.reserve(2048);
    output_.reserve(kFrameSamples);
}

void NativePcmEncoder::push(float sample) {
    float y = filter_primed_ ? filter_state_ + filter_alpha_ * (sample - filter_state_) : sample;
    filter_primed_ = true;
    filter_state_ = y;
    input_.push_back(y);
}

std::vector<std::string> NativePcmEncoder::resample(bool flush) {
    std::vector<std::string> frames;
    const double step = static_cast<double>(rate_) / kOutputRate;
    const auto n = static_cast<double>(input_.size());
    const bool to_end = flush || step == 1.0;
    while (to_end ? position_ < n : position_ + 1 < n) {
        const auto i = static_cast<std::size_t>(std::floor(position_));
        const float a = input_[i];
        const float b = i + 1 < input_.size() ? input_[i + 1] : a;
        const float v = a + (b - a) * static_cast<float>(position_ - static_cast<double>(i));
        output_.push_back(to_i16(v));
        if (output_.size() == kFrameSamples) {
            frames.push_back(frame_bytes(output_));
            output_.clear();
        }
        position_ += step;
    }
    const auto consumed = std::min(input_.size(), static_cast<std::size_t>(std::floor(position_)));
    if (consumed > 0) {
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(consumed));
        position_ -= static_cast<double>(consumed);
    }
    return frames;
}

std::optional<std::string> NativePcmEncoder::flush() {
    std::string bytes;
    for (auto& frame : resample(true)) bytes += frame;
    bytes += frame_bytes(output_);
    output_.clear();
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

}  // namespace klavora::dictation
