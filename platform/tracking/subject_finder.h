#pragma once
// Finding the subject of a clip on its own: the faces, people and salient regions of the picture at
// a list of moments, with the moments where a new shot starts. Backends: opencv/ (Haar faces, HOG
// people and spectral-residual saliency on pictures FFmpeg decodes), memory/ (scripted, for tests).

#include "platform/tracking/object_tracker.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform::tracking {

enum class FindDetect { automatic, face, body, saliency };

struct ScoredBox {
    TrackingBox box;
    double confidence = 0;
    bool operator==(const ScoredBox&) const = default;
};

struct FoundCandidates {
    std::vector<ScoredBox> faces;
    std::vector<ScoredBox> bodies;
    std::vector<ScoredBox> salient;
    std::optional<ScoredBox> attention;
    bool operator==(const FoundCandidates&) const = default;
};

struct FoundSample {
    std::int64_t frame = 0;
    FoundCandidates candidates;
    bool startsShot = false;
    bool operator==(const FoundSample&) const = default;
};

struct FindRequest {
    std::filesystem::path source;
    bool still = false;
    std::vector<TrackingMoment> moments;
    FindDetect detect = FindDetect::automatic;
    // Source seconds shown at a frame number; narrows a shot change down to its first frame.
    std::function<double(std::int64_t frame)> secondsOfFrame;
};

class SubjectFinder {
public:
    using Progress = std::function<void(double fraction)>;
    virtual ~SubjectFinder() = default;
    // One sample per moment in order, plus one just before a moment where a shot change was narrowed
    // to an earlier frame. No moments: no samples. Throws TrackingError and TrackingCancelled.
    virtual std::vector<FoundSample> find(const FindRequest& request, const Progress& progress,
                                          const std::atomic<bool>& cancelled) = 0;
};

// A 32 x 18 grey thumbnail, row by row, for telling shots apart.
using PictureSignature = std::array<std::uint8_t, 32 * 18>;

// Mean absolute difference of two signatures, 0 (same) to 1 (black against white).
double signatureDistance(const PictureSignature& a, const PictureSignature& b);

// The box around the region connected to the hottest cell of a row-major heat map that stays at
// 60 % of its heat or more; none for an empty or cold map.
std::optional<TrackingBox> hotRegionBox(const std::vector<float>& values, int width, int height);

// First frame of the new shot among the frames a..b whose signatures are given in order: after the
// largest step, when it is a clear step (at least 0.09) carrying at least half of the whole change.
std::optional<std::int64_t> cutFrame(std::int64_t a, const std::vector<PictureSignature>& signatures);

} // namespace platform::tracking
