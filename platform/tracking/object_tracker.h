#pragma once
// Following a boxed object through a video from the first requested moment on. Boxes are fractions
// of the picture, top-left origin. Backends: opencv/ (OpenCV's MIL tracker on frames FFmpeg
// decodes), memory/ (scripted results for tests).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::tracking {

struct TrackingBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const TrackingBox&) const = default;

    // All finite, positive size, inside the picture (with a hair of tolerance).
    bool isUsable() const;
};

struct TrackingMoment {
    std::int64_t frame = 0;  // the caller's frame number
    double seconds = 0;      // source time
};

struct TrackedSample {
    std::int64_t frame = 0;
    std::optional<TrackingBox> box;  // none where the object was lost
    bool startsShot = false;         // a cut ended the tracking here
};

class TrackingError : public std::runtime_error {
public:
    explicit TrackingError(const std::string& message) : std::runtime_error(message) {}
};

class TrackingCancelled : public std::runtime_error {
public:
    TrackingCancelled() : std::runtime_error("The tracking was cancelled.") {}
};

class ObjectTracker {
public:
    using Progress = std::function<void(double fraction)>;
    virtual ~ObjectTracker() = default;
    // One sample per moment, in order; the first carries `box` itself. Tracking gives up for good at a
    // shot cut or after the object stayed lost for a second of source time; the remaining moments then
    // have no box. Throws TrackingError for a
    // source without pictures, an unusable box or no moments, and TrackingCancelled.
    virtual std::vector<TrackedSample> track(const std::filesystem::path& source,
                                             const std::vector<TrackingMoment>& moments, const TrackingBox& box,
                                             const Progress& progress, const std::atomic<bool>& cancelled) = 0;
};

} // namespace platform::tracking
