#include "platform/interpolation/frame_interpolator.h"

namespace platform::interpolation {

void validateSmoothRequest(const SmoothRequest& request) {
    if (request.fps < 1 || request.fps > 120 || request.frameRate < 1 || request.frameRate > 120 ||
        request.frameRate < request.fps)
        throw InterpolationError("Smoothing supports frame rates from 1 to 120 fps, at least the clip's own rate.");
    if (request.startFrame < 0 || request.frames < 1)
        throw InterpolationError("The stretch to smooth has no frames.");
    if (request.frames > FrameInterpolator::kMaxOutputFrames ||
        request.frames * (request.frameRate / request.fps + 1) > FrameInterpolator::kMaxOutputFrames)
        throw InterpolationError("This stretch is too long to smooth. Shorten the clip and try again.");
}

} // namespace platform::interpolation
