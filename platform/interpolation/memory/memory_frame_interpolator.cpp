#include "platform/interpolation/memory/memory_frame_interpolator.h"

#include <fstream>

namespace platform::interpolation {

SmoothResult MemoryFrameInterpolator::makeSmoothCopy(const SmoothRequest& request,
                                                     const std::filesystem::path& destinationFolder,
                                                     const Progress& progress, int passIndex, int passCount,
                                                     const std::atomic<bool>& cancelled) {
    validateSmoothRequest(request);
    if (!supported) throw InterpolationError("Smoothing is not available on this system.");
    if (cancelled) throw InterpolationCancelled();
    requests.push_back(request);
    std::filesystem::create_directories(destinationFolder);
    const auto url = destinationFolder / "smoothed.mov";
    std::ofstream(url) << "smoothed " << request.frames << " frames at " << request.frameRate << " fps\n";
    if (progress) progress((passIndex + 1.0) / std::max(passCount, 1));
    return SmoothResult{url, request.frames * request.frameRate / request.fps};
}

} // namespace platform::interpolation
