#include "platform/tracking/memory/memory_subject_finder.h"

#include <algorithm>

namespace platform::tracking {

std::vector<FoundSample> MemorySubjectFinder::find(const FindRequest& request, const Progress& progress,
                                                   const std::atomic<bool>& cancelled) {
    if (cancelled) throw TrackingCancelled();
    requests.push_back(request);
    std::vector<FoundSample> samples;
    for (std::size_t i = 0; i < request.moments.size(); ++i) {
        FoundSample sample{request.moments[i].frame, {}, i > 0 && shotStarts.count(request.moments[i].frame) > 0};
        if (!script.empty()) sample.candidates = script[std::min(i, script.size() - 1)];
        samples.push_back(std::move(sample));
    }
    if (progress && !samples.empty()) progress(1.0);
    return samples;
}

} // namespace platform::tracking
