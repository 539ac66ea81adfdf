#pragma once
// An audio reader over a sample buffer, for tests that need exact sound without files.

#include "platform/loudness/audio_reader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::loudness {

class MemoryAudioReader : public AudioReader {
public:
    MemoryAudioReader(std::vector<float> interleaved, unsigned channels, unsigned sampleRate, double startSeconds = 0);
    std::size_t read(float* out, std::size_t frames) override;
    unsigned channels() const override { return channels_; }
    unsigned sampleRate() const override { return rate_; }

private:
    std::vector<float> samples_;
    unsigned channels_;
    unsigned rate_;
    std::size_t position_ = 0;
};

// Files by path: each path names a buffer; unknown paths throw platform::media::MediaError.
AudioReaderFactory memoryAudioReaderFactory(std::map<std::string, std::vector<float>> files, unsigned channels = 2,
                                            unsigned sampleRate = 48000);

} // namespace platform::loudness
