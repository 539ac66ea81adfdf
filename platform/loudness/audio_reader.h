#pragma once
// Sequential reading of a file's sound as interleaved float frames at a fixed rate and channel
// count. Backends: ffmpeg/ (real files), memory/ (sample buffers for tests).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform::loudness {

class AudioReader {
public:
    virtual ~AudioReader() = default;
    // Reads up to `frames` frames into `out` (frames x channels floats); 0 at the end.
    virtual std::size_t read(float* out, std::size_t frames) = 0;
    virtual unsigned channels() const = 0;
    virtual unsigned sampleRate() const = 0;
};

// Opens a reader at `startSeconds` into the file. Throws platform::media::MediaError.
using AudioReaderFactory =
    std::function<std::unique_ptr<AudioReader>(const std::string& path, double startSeconds)>;

} // namespace platform::loudness
