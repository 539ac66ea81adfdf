#include "platform/tracking/memory/memory_object_tracker.h"

namespace platform::tracking {

std::vector<TrackedSample> MemoryObjectTracker::track(const std::filesystem::path& /*source*/,
                                                      const std::vector<TrackingMoment>& moments,
                                                      const TrackingBox& box, const Progress& progress,
                                                      const std::atomic<bool>& cancelled) {
    if (moments.empty()) throw TrackingError("There is nothing to track in this clip.");
    if (!box.isUsable()) throw TrackingError("Draw a box around the object to track.");
    if (cancelled) throw TrackingCancelled();
    requests.push_back(moments);
    std::vector<TrackedSample> samples;
    for (std::size_t i = 0; i < moments.size(); ++i) {
        std::optional<TrackingBox> found = box;
        if (i > 0 && !script.empty()) found = script[std::min(i - 1, script.size() - 1)];
        samples.push_back({moments[i].frame, found});
        if (progress) progress(static_cast<double>(i + 1) / static_cast<double>(moments.size()));
    }
    return samples;
}

} // namespace platform::tracking
