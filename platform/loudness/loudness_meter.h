#pragma once
// BS.1770 / EBU R128 measurement of interleaved float audio: integrated loudness, true peak,
// sample peak and the length read. Backends: ebur128/ (libebur128), chosen by the program.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::loudness {

struct LoudnessFigures {
    std::optional<double> integratedLUFS;   // none when silent, under the -70 LUFS gate or under 400 ms
    std::optional<double> truePeakDBTP;     // none without signal
    std::optional<double> samplePeakDBFS;   // none when every sample is zero
    double seconds = 0;                     // frames read / sample rate
    std::uint64_t frames = 0;
    bool operator==(const LoudnessFigures&) const = default;
};

class LoudnessMeter {
public:
    virtual ~LoudnessMeter() = default;
    // `frames` frames of `channels()` interleaved samples (nominal range -1...1).
    virtual void addFrames(const float* samples, std::size_t frames) = 0;
    virtual LoudnessFigures figures() const = 0;
    virtual unsigned channels() const = 0;
    virtual unsigned sampleRate() const = 0;
};

// Makes a meter with true peak for `channels` at `sampleRate`. Throws std::invalid_argument for
// unsupported layouts.
using LoudnessMeterFactory = std::function<std::unique_ptr<LoudnessMeter>(unsigned channels, unsigned sampleRate)>;

} // namespace platform::loudness
