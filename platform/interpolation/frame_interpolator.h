#pragma once
// Smoothed copies of a stretch of video: frames `startFrame` ... `startFrame + frames - 1` (counted at
// `fps`) of a source rendered as a motion-interpolated movie at `frameRate`. Backends: ffmpeg/
// (FFmpeg's minterpolate filter), memory/ (records requests, for tests).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform::interpolation {

struct SmoothRequest {
    std::filesystem::path sourceURL;
    std::int64_t startFrame = 0;
    std::int64_t frames = 0;
    std::int64_t fps = 0;        // the rate the frame numbers count in
    std::int64_t frameRate = 0;  // the rate of the smoothed copy
};

struct SmoothResult {
    std::filesystem::path url;  // "smoothed.mov" in the destination folder
    std::int64_t frames = 0;    // frames written
};

// A refusal with a sentence for the user.
class InterpolationError : public std::runtime_error {
public:
    explicit InterpolationError(const std::string& message) : std::runtime_error(message) {}
};

class InterpolationCancelled : public std::runtime_error {
public:
    InterpolationCancelled() : std::runtime_error("The smoothing was cancelled.") {}
};

class FrameInterpolator {
public:
    static constexpr std::int64_t kMaxWidth = 8192;
    static constexpr std::int64_t kMaxHeight = 4320;
    static constexpr std::int64_t kMaxOutputFrames = 100'000;
    using Progress = std::function<void(double fraction)>;

    virtual ~FrameInterpolator() = default;
    virtual bool isSupported() const = 0;
    // Creates the destination folder with its parents and writes "smoothed.mov" there (through a
    // temporary file, so a failure leaves no partial copy). Progress of pass `passIndex` of
    // `passCount` is reported as (index + p) / count. Throws InterpolationError or
    // InterpolationCancelled.
    virtual SmoothResult makeSmoothCopy(const SmoothRequest& request, const std::filesystem::path& destinationFolder,
                                        const Progress& progress, int passIndex, int passCount,
                                        const std::atomic<bool>& cancelled) = 0;
};

// The checks every backend makes before it reads anything; throws InterpolationError.
void validateSmoothRequest(const SmoothRequest& request);

} // namespace platform::interpolation
