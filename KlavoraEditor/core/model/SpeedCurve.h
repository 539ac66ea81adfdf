#pragma once
// A speed ramp over a clip: rates at positions of the clip's source (0...1). Maps timeline progress
// to source progress and back through the integral of 1 / rate.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct SpeedCurve {
    struct Point {
        double t = 0;
        double rate = 1;
        bool operator==(const Point&) const = default;
    };
    struct Segment {
        int64_t sourceStart = 0;
        int64_t sourceFrames = 0;
        int64_t outputFrames = 0;
        bool operator==(const Segment&) const = default;
    };

    std::vector<Point> points;
    std::optional<std::string> presetId;

    bool operator==(const SpeedCurve& other) const;

    // No points, or every rate within 1e-9 of the first.
    bool isConstant() const;
    // 2 to 32 points from exactly 0 to exactly 1, t strictly increasing, rates finite in 0.01...1000.
    bool isValid() const;
    // The form every decoded curve is brought into; none when fewer than two points remain.
    static std::optional<SpeedCurve> normalized(const SpeedCurve& curve);

    // Rate at a source progress: edge rates outside the points, linear between them; 1 without points.
    double speedAt(double sourceProgress) const;
    // Integral of 1 / rate over source progress from `from` to `to`.
    double sourceDuration(double from, double to) const;
    // Timeline progress (0...1) to source progress, by bisection (48 halvings).
    double sourceProgressForTimeline(double timelineProgress) const;
    // Source progress (0...1; not finite counts as 0) to timeline progress.
    double timelineProgressForSource(double sourceProgress) const;
    // The part between two source progress positions rescaled to 0...1; none for a range of 1e-9 or less.
    std::optional<SpeedCurve> subCurve(double from, double to) const;
    // The segments that play `sourceFrames` source frames over `outputFrames` timeline frames.
    std::vector<Segment> segments(int64_t sourceFrames, int64_t outputFrames) const;
};

void to_json(nlohmann::json& out, const SpeedCurve& curve);
void from_json(const nlohmann::json& in, SpeedCurve& curve);

} // namespace klavora::editor
