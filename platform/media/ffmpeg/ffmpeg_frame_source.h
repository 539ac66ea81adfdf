#pragma once
// Decoded pictures of video tracks on FFmpeg (libavcodec, libswscale), for compositors. Keeps one
// decoder per source track and decodes forward from where it stands; it seeks only when asked for an
// earlier time or for one far ahead. Thread-safe (one request at a time).

#include "platform/media/video_composition.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::media::ffmpeg {

class FfmpegFrameSource : public FrameSource {
public:
    FfmpegFrameSource();
    ~FfmpegFrameSource() override;

    // The picture presented at `time` as BGRA at the track's coded size; null for a time outside the track
    // or before its first picture, and for tracks that are not video. Throws MediaError when the track's
    // file cannot be opened or its codec cannot be decoded.
    std::shared_ptr<const VideoFrame> frame(const AssetTrack& track, const MediaTime& time) override;

private:
    struct Decoder;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::int32_t>, std::unique_ptr<Decoder>> decoders_;
};

}  // namespace platform::media::ffmpeg
