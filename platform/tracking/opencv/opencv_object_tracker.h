#pragma once
// Tracking with OpenCV's MIL tracker on pictures decoded by FFmpeg.

#include "platform/tracking/object_tracker.h"

namespace platform::tracking {

class OpenCvObjectTracker : public ObjectTracker {
public:
    std::vector<TrackedSample> track(const std::filesystem::path& source, const std::vector<TrackingMoment>& moments,
                                     const TrackingBox& box, const Progress& progress,
                                     const std::atomic<bool>& cancelled) override;
};

} // namespace platform::tracking
