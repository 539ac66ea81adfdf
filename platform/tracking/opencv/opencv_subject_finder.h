#pragma once
// Finding subjects with OpenCV on pictures decoded by FFmpeg (stills read by OpenCV): Haar cascade
// faces, HOG people and the spectral-residual saliency map's hottest region.

#include "platform/tracking/subject_finder.h"

#include <filesystem>

namespace platform::tracking {

class OpenCvSubjectFinder : public SubjectFinder {
public:
    // `cascades` holds OpenCV's Haar cascade files (opencv-data installs them here).
    explicit OpenCvSubjectFinder(std::filesystem::path cascades = "/usr/share/opencv4/haarcascades");

    std::vector<FoundSample> find(const FindRequest& request, const Progress& progress,
                                  const std::atomic<bool>& cancelled) override;

private:
    std::filesystem::path cascades_;
};

} // namespace platform::tracking
