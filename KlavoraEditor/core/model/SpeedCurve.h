#pragma once
// A speed ramp over a clip: rates at positions of the clip's source (0...1), linear between points.
// The output time a stretch of source takes is the integral of 1 / rate; the position mappings and
// the segments (pieces of equal output time for retiming) follow from it. Pure values.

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

    // No points, or every rate less than 1e-9 from the first.
    bool isConstant() const;
    // 2 to 32 points from exactly 0 to exactly 1, t strictly increasing, rates finite in 0.01...1000.
    bool isValid() const;
    // The normal form: sorted, merged within 1/128, clamped, ends at 0 and 1, at most 32 points;
    // none when fewer than two points remain.
    static std::optional<SpeedCurve> normalized(const std::vector<Point>& points,
                                                const std::optional<std::string>& presetId);
    static std::optional<SpeedCurve> normalized(const SpeedCurve& curve) { return normalized(curve.points, curve.presetId); }

    // Rate at a source position: edge rates outside the points, linear between them; 1 without points.
    double speedAt(double position) const;
    // Output time (in units of the whole source span) the source between a and b takes.
    double outputDuration(double a, double b) const;
    // The source position reached when the fraction x of the output time has elapsed (48 halvings).
    double sourcePosition(double outputFraction) const;
    // The fraction of the output time elapsed when source position s is reached.
    double outputPosition(double sourcePosition) const;
    // The part between two source positions stretched to 0...1 and normalised; none for an empty span.
    std::optional<SpeedCurve> slice(double from, double to) const;
    // The clip's span cut into up to 48 pieces of equal output time; empty for non-positive counts.
    std::vector<Segment> segments(int64_t sourceFrames, int64_t outputFrames) const;
};

// The preset ramps; a curve made from one carries its raw value as presetId.
enum class SpeedCurvePreset { custom, montage, hero, bullet, jumpCut, flashIn, flashOut };

struct SpeedCurvePresets {
    static constexpr SpeedCurvePreset allCases[] = {SpeedCurvePreset::custom,  SpeedCurvePreset::montage,
                                                    SpeedCurvePreset::hero,    SpeedCurvePreset::bullet,
                                                    SpeedCurvePreset::jumpCut, SpeedCurvePreset::flashIn,
                                                    SpeedCurvePreset::flashOut};
    static std::string rawValue(SpeedCurvePreset preset);
    // Exactly one of the seven raw values (case-sensitive).
    static std::optional<SpeedCurvePreset> fromRawValue(const std::string& text);
    // The preset's normalised curve; none for custom.
    static std::optional<SpeedCurve> curve(SpeedCurvePreset preset);
};

void to_json(nlohmann::json& out, const SpeedCurve& curve);
void from_json(const nlohmann::json& in, SpeedCurve& curve);

} // namespace klavora::editor
