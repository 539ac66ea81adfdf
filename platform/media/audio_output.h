#pragma once
// Sound going out: a sink that takes interleaved 32-bit float frames and plays them at its rate, and
// a source of decoded, resampled samples of audio tracks. Backends live beside this folder (the Qt
// Multimedia sink in the editor's playback module, FFmpeg decoding in ffmpeg/, memory/ for tests).

#include "platform/media/asset.h"
#include "platform/media/media_time.h"

#include <cstddef>
#include <memory>

namespace platform::media {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Opens the output at `sample_rate` with `channels`; throws MediaError when no output can be opened.
    virtual void start(int sample_rate, int channels) = 0;
    // Queues frames for playing; never blocks for long.
    virtual void write(const float* interleaved, std::size_t frames) = 0;
    // Frames queued and not yet played.
    virtual std::size_t buffered_frames() const = 0;
    // Drops what is queued (after a seek or pause).
    virtual void flush() = 0;
    virtual void stop() = 0;
};

class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    // Fills `frames` interleaved frames of `track` from source time `start`, converted to `sample_rate`
    // and `channels`; silence where the track has no sound. Throws MediaError for an unreadable track.
    virtual void read(const AssetTrack& track, const MediaTime& start, int sample_rate, int channels, float* out,
                      std::size_t frames) = 0;
};

}  // namespace platform::media
