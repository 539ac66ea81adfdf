#include "platform/loudness/memory/memory_audio_reader.h"

#include "platform/media/media_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::loudness {

MemoryAudioReader::MemoryAudioReader(std::vector<float> interleaved, unsigned channels, unsigned sampleRate,
                                     double startSeconds)
    : samples_(std::move(interleaved)), channels_(channels), rate_(sampleRate) {
    const auto skip = static_cast<std::size_t>(std::max(0.0, std::round(startSeconds * sampleRate))) * channels;
    position_ = std::min(skip, samples_.size());
}

std::size_t MemoryAudioReader::read(float* out, std::size_t frames) {
    const std::size_t n = std::min(frames, (samples_.size() - position_) / channels_);
    std::memcpy(out, samples_.data() + position_, n * channels_ * sizeof(float));
    position_ += n * channels_;
    return n;
}

AudioReaderFactory memoryAudioReaderFactory(std::map<std::string, std::vector<float>> files, unsigned channels,
                                            unsigned sampleRate) {
    auto shared = std::make_shared<std::map<std::string, std::vector<float>>>(std::move(files));
    return [shared, channels, sampleRate](const std::string& path, double startSeconds) -> std::unique_ptr<AudioReader> {
        auto it = shared->find(path);
        if (it == shared->end())
            throw media::MediaError(media::MediaError::Code::not_found, "The media file \"" + path + "\" does not exist.");
        return std::make_unique<MemoryAudioReader>(it->second, channels, sampleRate, startSeconds);
    };
}

} // namespace platform::loudness
