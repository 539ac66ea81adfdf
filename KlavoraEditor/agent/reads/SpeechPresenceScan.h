#pragma once
// The raw material of speech presence analysis: one file's first audio track decoded to 16 kHz
// mono, measured in blocks of 512 samples (32 ms) in dBFS, and a verdict whether its loud part
// sounds like speech rather than music or steady noise. The file is read twice (loudness, then
// spectra) and a file that changes between the reads is refused.

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

// A file whose sound could not be drained: no audio track (the payload is the file name) or a
// failed read (the payload is the message).
class PCMTrackDrainError : public std::runtime_error {
public:
    enum class Kind { noAudioTrack, readFailed };
    PCMTrackDrainError(Kind kind, const std::string& payload) : std::runtime_error(payload), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class SpeechPresenceTooLong : public std::runtime_error {
public:
    explicit SpeechPresenceTooLong(double seconds);
    double seconds() const { return seconds_; }

private:
    double seconds_;
};

class SpeechPresenceCancelled : public std::runtime_error {
public:
    SpeechPresenceCancelled() : std::runtime_error("The speech analysis was cancelled.") {}
};

struct SpeechPresenceScan {
    static constexpr int kSampleRate = 16000;
    static constexpr std::size_t kBlockSamples = 512;
    static constexpr std::size_t kMaxLevels = 2'700'000;
    static constexpr double kMaxSeconds = 86400;
    static constexpr double kSilence = -70;

    std::vector<float> levels;  // one per block, -70...0 dBFS
    bool speechLike = false;

    // Throws PCMTrackDrainError, SpeechPresenceTooLong or SpeechPresenceCancelled.
    static SpeechPresenceScan scanAudio(const std::filesystem::path& file, const std::atomic<bool>* cancelled = nullptr);
};

// One level per block of n samples (the last may be shorter): 20 log10 of the RMS in -70...0.
std::vector<float> linearToDecibels(const float* samples, std::size_t count, std::size_t blockSize);
// Squared magnitudes of the first half of a radix-2 FFT of the samples zero-filled to a power of two.
std::vector<double> powerSpectrum(const float* samples, std::size_t count);
// Otsu's split of a one-bin-per-decibel histogram between floor and top: the threshold level.
double speechLevelThreshold(const std::vector<float>& levels, double floor, double top);

}  // namespace klavora::editor
