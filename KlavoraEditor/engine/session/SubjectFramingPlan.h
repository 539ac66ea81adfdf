#pragma once
// Turning the analysed samples of a clip into the subject's path, and the path into the few centres
// of a crop window that follows the subject shot by shot. Pure functions.

#include "KlavoraEditor/engine/session/SubjectAnalysis.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace klavora::editor {

class SubjectFramingPlan {
public:
    using Boxes = std::vector<std::optional<SubjectBox>>;
    using Corridor = std::pair<double, double>;  // lowest and highest window centre

    // Half-open index ranges of the shots; a cut at index 0 or past `count` starts nothing.
    static std::vector<std::pair<std::size_t, std::size_t>> shotSegments(std::size_t count, const std::vector<bool>& cuts);
    // Share of samples with a box; 0 for none.
    static double foundFraction(const Boxes& boxes);

    // Picks the subject of every sample and keeps the choice steady; none only without samples.
    static std::optional<SubjectFramingPath> planPath(const std::vector<SubjectSample>& samples, SubjectDetect detect,
                                                      int64_t fps);
    // Drops one-sample spikes, median-filters and bridges short gaps, shot by shot.
    static SubjectFramingPath finishPath(SubjectKind kind, const std::vector<int64_t>& frames, Boxes boxes,
                                         const std::vector<bool>& cuts, int64_t fps, int radius);

    // The shortest line through the corridors [lows, highs] at the times.
    static std::vector<double> tautPath(const std::vector<double>& times, const std::vector<double>& lows,
                                        const std::vector<double>& highs);
    // Gaussian mean over a window that is symmetric around each sample.
    static std::vector<double> gaussianSmoothed(const std::vector<double>& values, const std::vector<double>& times,
                                                double sigma);
    // Samples to keep so that lines between them stay near the path and inside the corridors.
    static std::vector<std::size_t> keyframeIndices(const std::vector<int64_t>& frames, const std::vector<double>& xs,
                                                    const std::vector<double>& ys,
                                                    const std::vector<Corridor>& xCorridors,
                                                    const std::vector<Corridor>& yCorridors);

    struct AxisFraming {
        std::vector<double> positions;
        std::vector<Corridor> corridors;
    };
    // Window centre per sample along x for a window `w` wide.
    static AxisFraming horizontalFraming(const std::vector<double>& times, const Boxes& boxes, int64_t fps, double w);
    // Window centre per sample along y, with headroom above faces and people.
    static AxisFraming verticalFraming(const std::vector<double>& times, const Boxes& boxes, int64_t fps,
                                       SubjectKind kind, double h, double headroomHeight);

    // Centres at clip frames for a window of w x h of the picture; none when no sample has a box.
    static std::optional<std::vector<SubjectFramingCenter>> framingCenters(const SubjectFramingPath& path,
                                                                           int64_t clipStart, int64_t duration,
                                                                           int64_t fps, double w, double h);
};

} // namespace klavora::editor
