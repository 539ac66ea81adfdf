#pragma once
// The arithmetic of smoothed slow motion: how slow a clip plays, the frame rate a copy needs, the
// source window a copy renders, and switching a smoothed clip back to its source.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/session/AssetSmoothing.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

// One clip switched to a smoothed copy.
struct SmoothedClip {
    std::string clipId;
    std::string assetId;
    int64_t frameRate = 0;
    double smoothDownTo = 1;  // the slowest speed the copy plays without repeating frames
    bool covered = false;
    bool operator==(const SmoothedClip&) const = default;
};

struct SmoothingStatus {
    int64_t frameRate = 0;
    double smoothDownTo = 1;
    double slowestSpeed = 1;
    bool covered = false;
    bool improvable = false;
    std::string originalAssetId;
    double sourceOffsetSeconds = 0;
    bool operator==(const SmoothingStatus&) const = default;
};

struct SmoothSlowMotionSummary {
    int64_t slowedCount = 0;
    int64_t smoothedCount = 0;
    std::set<std::string> pendingClipIds;
    bool improvable = false;
    std::optional<int64_t> frameRate;
    std::optional<double> smoothDownTo;
    bool operator==(const SmoothSlowMotionSummary&) const = default;
};

namespace SmoothSlowMotionPlan {

struct Window {
    int64_t startFrame = 0;
    int64_t frames = 0;
    int64_t lead = 0;
    int64_t tail = 0;
    bool operator==(const Window&) const = default;
};

double slowestSpeed(const Clip& clip);
int64_t targetFrameRate(const Clip& clip, int64_t fps);
// Source frames past the clip's end that the next clip's incoming transition reads.
int64_t transitionTail(const Clip& clip, const Timeline& timeline);
// Throws ClipDerivationError when the clip extends past its source.
Window window(const Clip& clip, int64_t fps, int64_t sourceFrames, int64_t transitionTail);
// Throws ClipDerivationError for a record it cannot apply.
Clip restoreOriginalClip(const Clip& clip, const AssetSmoothing& record, int64_t fps);
// The selected plain video clips, all slowed; throws ClipDerivationError with the reason otherwise.
std::vector<Clip> selectedVideoClips(const Timeline& timeline, const std::set<std::string>& clipIds);
// ceil(seconds x fps), at least 1; throws ClipDerivationError for unusable durations.
int64_t sourceFrameCount(double seconds, int64_t fps);

} // namespace SmoothSlowMotionPlan
} // namespace klavora::editor
