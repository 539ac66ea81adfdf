#pragma once
// Smoothed copies with FFmpeg: decode, trim to the stretch, minterpolate (motion-compensated) to the
// new rate, encode H.264 (MPEG-4 Part 2 where libx264 is missing) into a QuickTime movie.

#include "platform/interpolation/frame_interpolator.h"

namespace platform::interpolation {

class FfmpegFrameInterpolator : public FrameInterpolator {
public:
    bool isSupported() const override;
    SmoothResult makeSmoothCopy(const SmoothRequest& request, const std::filesystem::path& destinationFolder,
                                const Progress& progress, int passIndex, int passCount,
                                const std::atomic<bool>& cancelled) override;
};

} // namespace platform::interpolation
