#pragma once
// A stand-in interpolator for session tests: checks requests like the real one, writes a small
// marker file and records what it was asked.

#include "platform/interpolation/frame_interpolator.h"

#include <vector>

namespace platform::interpolation {

class MemoryFrameInterpolator : public FrameInterpolator {
public:
    bool supported = true;
    std::vector<SmoothRequest> requests;

    bool isSupported() const override { return supported; }
    SmoothResult makeSmoothCopy(const SmoothRequest& request, const std::filesystem::path& destinationFolder,
                                const Progress& progress, int passIndex, int passCount,
                                const std::atomic<bool>& cancelled) override;
};

} // namespace platform::interpolation
