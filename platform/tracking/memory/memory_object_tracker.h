#pragma once
// A scripted tracker for session tests: answers every request with the boxes it was given, one per
// moment (the last box repeats), and records the requests.

#include "platform/tracking/object_tracker.h"

namespace platform::tracking {

class MemoryObjectTracker : public ObjectTracker {
public:
    std::vector<std::optional<TrackingBox>> script;
    std::vector<std::vector<TrackingMoment>> requests;

    std::vector<TrackedSample> track(const std::filesystem::path& source, const std::vector<TrackingMoment>& moments,
                                     const TrackingBox& box, const Progress& progress,
                                     const std::atomic<bool>& cancelled) override;
};

} // namespace platform::tracking
