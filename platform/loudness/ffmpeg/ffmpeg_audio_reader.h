#pragma once
// Reads a file's first audio stream through FFmpeg, resampled to interleaved float frames at the
// requested rate and channel count (down-mixed or up-mixed as FFmpeg's resampler does).

#include "platform/loudness/audio_reader.h"

#include <memory>
#include <string>

namespace platform::loudness {

// Throws platform::media::MediaError when the file cannot be opened or holds no sound.
std::unique_ptr<AudioReader> openFfmpegAudioReader(const std::string& path, double startSeconds,
                                                   unsigned channels = 2, unsigned sampleRate = 48000);

AudioReaderFactory ffmpegAudioReaderFactory(unsigned channels = 2, unsigned sampleRate = 48000);

} // namespace platform::loudness
