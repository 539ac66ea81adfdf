#pragma once
// Decoded pictures of video tracks on FFmpeg (libavcodec, libswscale), for compositors. Keeps a few
// decoders per source track, each decoding forward from where it stands; one seeks only when none
// stands at or a little before the requested time. Thread-safe (one request at a time).

#include "platform/media/video_composition.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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
    // A decoder of `track` left on the picture presented at `time`: one that gets there by decoding
    // on, else a new one (up to kDecodersPerTrack), else the least recently used one, which seeks.
    // Null when `track` or `time` has no picture.
    Decoder* decoder_at(const AssetTrack& track, const MediaTime& time);
    static constexpr std::size_t kDecodersPerTrack = 3;
    std::mutex mutex_;
    std::map<std::pair<std::string, std::int32_t>, std::vector<std::unique_ptr<Decoder>>> decoders_;
    std::uint64_t uses_ = 0;
};

}  // namespace platform::media::ffmpeg
