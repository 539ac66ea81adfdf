#pragma once
// Waveform peaks: the first audio track of a media file reduced to one level per short bucket, small
// enough to draw at any zoom. A level runs from 0 (a peak at full scale) to 1 (50 dB or more below
// it, or silence). Decoding goes through the platform's FFmpeg readers.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

// noAudioTrack carries the file name, readFailed the reason.
struct WaveformReadError : std::runtime_error {
    enum class Kind { noAudioTrack, readFailed };
    WaveformReadError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

// Buckets per second of media: 200, fewer for long media so a file gives about 240,000 levels at most.
double waveformBucketRate(double durationSeconds);
// The level of a bucket whose loudest sample has magnitude `peak`.
float waveformPeakLevel(float peak);

// The level step, fed with mono samples as they are decoded.
class WaveformPeakAccumulator {
public:
    WaveformPeakAccumulator(double bucketRate, double sampleRate);
    void add(const float* samples, std::size_t count);
    // The levels, a partly filled last bucket included.
    std::vector<float> finish();
    std::int64_t samplesPerBucket() const { return samplesPerBucket_; }

private:
    std::int64_t samplesPerBucket_ = 1;
    std::int64_t filled_ = 0;
    float peak_ = 0;
    std::vector<float> levels_;
};

// Reads the whole file, or only [startSeconds, endSeconds). Throws WaveformReadError. Blocking: call
// it off the main thread.
std::vector<float> readWaveformPeaks(const std::filesystem::path& file, double startSeconds, double endSeconds,
                                     bool wholeFile);

}  // namespace klavora::editor
