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
    // The same picture, unconverted, when the stream is 8-bit 4:2:0 in limited-range BT.709 (tagged so,
    // or untagged and larger than standard definition, which `frame` reads as BT.709 too).
    std::shared_ptr<const VideoFrame> planar_frame(const AssetTrack& track, const MediaTime& time) override;

private:
    struct Decoder;
    // The decoder of `track` left on the picture presented at `time`; null when `track` or `time` has none.
    Decoder* decoder_at(const AssetTrack& track, const MediaTime& time);
    std::mutex mutex_;
    std::map<std::pair<std::string, std::int32_t>, std::unique_ptr<Decoder>> decoders_;
};

}  // namespace platform::media::ffmpeg
