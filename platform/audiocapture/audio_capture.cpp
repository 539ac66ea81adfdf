#include "platform/audiocapture/audio_capture.h"

#include "platform/fs/fs.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace platform::audiocapture {

namespace {

void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void write_sine_wav(const std::filesystem::path& file, double seconds, double frequency) {
    const uint32_t block = kChannels * kBitsPerSample / 8;
    const double wanted = std::round(std::max(0.0, seconds) * kSampleRate);
    // A WAV file counts its bytes in 32 bits.
    if (!(wanted <= static_cast<double>((UINT32_MAX - 36) / block))) {
        throw std::length_error("A WAV file cannot hold " + std::to_string(seconds) + " seconds.");
    }
    const auto frames = static_cast<uint32_t>(wanted);
    const uint32_t data_bytes = frames * block;
    std::string out;
    out.reserve(44 + data_bytes);
    out += "RIFF";
    put_le(out, 36 + data_bytes, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, kChannels, 2);
    put_le(out, kSampleRate, 4);
    put_le(out, kSampleRate * block, 4);
    put_le(out, block, 2);
    put_le(out, kBitsPerSample, 2);
    out += "data";
    put_le(out, data_bytes, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kSampleRate;
        const auto sample = static_cast<int16_t>(std::lround(0.4 * 32767.0 * std::sin(phase)));
        put_le(out, static_cast<uint16_t>(sample), 2);
    }
    platform::fs::atomic_write(file, out);
}

}  // namespace platform::audiocapture
