#pragma once
// Writing media files: a movie (or audio file, or still image) opened with its container and the
// encodings of its video and audio streams, fed pictures and sound in presentation order, and
// finished. Backends live beside this folder (ffmpeg/).

#include "platform/media/media_time.h"
#include "platform/media/video_composition.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

enum class Container { mp4, mov, m4a, wav, png };
enum class VideoCodec {
    h264,         // 8-bit 4:2:0
    hevc,         // 8-bit 4:2:0
    prores,       // ProRes 422, 10-bit 4:2:2
    prores4444,   // ProRes 4444 with its alpha channel kept; untagged colour when the description is empty
    hevc_main10,  // 10-bit 4:2:0, fed planar 10-bit pictures
    png,          // one still picture
};
enum class AudioCodec { aac, pcm_s16le };

struct VideoEncoding {
    VideoCodec codec = VideoCodec::h264;
    int width = 0;
    int height = 0;
    MediaTime frame_duration = MediaTime(1, 30);
    // The colour the stream is tagged with (and, for 8-bit pictures, the YCbCr matrix used).
    ColorDescription color = ColorDescription::bt709();
};

struct AudioEncoding {
    AudioCodec codec = AudioCodec::aac;
    int sample_rate = 48000;
    int channels = 2;
    int bit_rate = 192000;  // compressed codecs only
};

// A 10-bit 4:2:0 picture in limited range: `y` holds width x height samples, `cb` and `cr` hold
// (width / 2) x (height / 2) samples each, row by row.
using PlanarPicture10 = PlanarPicture<std::uint16_t>;

class MovieWriter {
public:
    virtual ~MovieWriter() = default;
    // A BGRA picture of the encoding's size, presented at `time`. Times must ascend. Where
    // takes_planar() says so, a planar-only frame (PlanarPicture8) is taken as it is.
    virtual void write_video(const VideoFrame& frame, const MediaTime& time) = 0;
    virtual bool takes_planar() const { return false; }
    virtual void write_video(const PlanarPicture10& picture, const MediaTime& time) = 0;
    // Interleaved float frames at the encoding's rate and channel count, following the previous ones.
    virtual void write_audio(const float* interleaved, std::size_t frames) = 0;
    // Flushes the encoders and completes the file. Nothing may follow.
    virtual void finish() = 0;
};

// Opens writers. Every failure (a folder that is missing, a full disk, an encoder that is not
// available) throws MediaError with a complete sentence. Writers of one file are safe to feed from
// two threads (pictures from one, sound from another).
class MovieWriterFactory {
public:
    virtual ~MovieWriterFactory() = default;
    virtual std::unique_ptr<MovieWriter> open(const std::string& path, Container container,
                                              const std::optional<VideoEncoding>& video,
                                              const std::optional<AudioEncoding>& audio) = 0;
};

}  // namespace platform::media
