#pragma once
// Decoded sound of audio tracks on FFmpeg (libavcodec, libswresample): one decoder per track that
// reads on from where it stands and seeks only for a jump. Thread-safe (one read at a time).

#include "platform/media/audio_output.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::media::ffmpeg {

class FfmpegAudioSource : public AudioSampleSource {
public:
    FfmpegAudioSource();
    ~FfmpegAudioSource() override;
    void read(const AssetTrack& track, const MediaTime& start, int sample_rate, int channels, float* out,
              std::size_t frames) override;

private:
    struct Decoder;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::int32_t>, std::unique_ptr<Decoder>> decoders_;
};

}  // namespace platform::media::ffmpeg
