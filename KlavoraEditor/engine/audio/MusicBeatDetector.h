#pragma once
// Beats of music decoded as mono at 16 kHz: a spectral-flux onset envelope over 512-sample frames
// (Hann window, 512-point FFT, log magnitudes of bins 1 ... 255), whose peaks above an adaptive
// threshold (the sensitivity times the local mean of 31 frames, at least 2.5 % of the largest value)
// are the beats, kept more than 5 frames apart. At most 30 minutes of music.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

class MusicBeatDetector {
public:
    class Failure : public std::runtime_error {
    public:
        explicit Failure(const std::string& message) : std::runtime_error(message) {}
        std::string message() const { return what(); }
    };

    static constexpr std::size_t kFrame = 512;
    static constexpr double kFrameSeconds = 0.032;
    static constexpr std::size_t kMaxFrames = 56250;

    // Throws Failure when the analysis window cannot be made.
    MusicBeatDetector();
    ~MusicBeatDetector();
    MusicBeatDetector(const MusicBeatDetector&) = delete;
    MusicBeatDetector& operator=(const MusicBeatDetector&) = delete;

    // Appends samples; non-finite ones count as 0. Throws Failure past 30 minutes of frames.
    void push(const float* samples, std::size_t count);
    // Beat times in seconds from the start of the pushed audio, ascending; sensitivity 1 ... 4.
    std::vector<double> beats(double sensitivity);
    const std::vector<float>& envelope() const { return envelope_; }

private:
    void processFrame();

    struct Transform;
    std::unique_ptr<Transform> fft_;
    std::vector<float> pending_;
    std::vector<float> previous_;
    std::vector<float> envelope_;
};

}  // namespace klavora::editor
