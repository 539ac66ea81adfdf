#pragma once
// Tone curves of a grade: a master curve and one per colour channel, each a short list of control
// points in the unit square, kept as JSON text in the "shape" setting of a "grade.toneCurves" effect.
// An empty channel is untouched. Evaluation is piecewise linear and flat beyond the outer points.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct CurvePoint {
    double x = 0;
    double y = 0;
    bool operator==(const CurvePoint&) const = default;
};

struct ToneCurve {
    std::vector<CurvePoint> master;  // "luma" in the text form
    std::vector<CurvePoint> red;
    std::vector<CurvePoint> green;
    std::vector<CurvePoint> blue;
    bool operator==(const ToneCurve&) const = default;
};

// The straight diagonal (0, 0), (1, 1): stands for an empty channel.
const std::vector<CurvePoint>& identityCurvePoints();

// Compact text with the keys "luma", "red", "green", "blue"; none when a coordinate is not finite.
std::optional<std::string> encodeToneCurve(const ToneCurve& curve);
// The current form: each key optional (absent or null: empty). None on any error.
std::optional<ToneCurve> decodeToneCurve(std::string_view text);
// The earlier form: "master", "red", "green", "blue", all required. None on any error.
std::optional<ToneCurve> decodeLegacyToneCurve(std::string_view text);
bool isIdentityToneCurve(const ToneCurve& curve);
// The curve's output for input `x` (points in any order; empty: the diagonal). Not clamped.
double evaluateCurvePoints(const std::vector<CurvePoint>& points, double x);

// A channel read from JSON (shared with the hue curves): null or absent is empty; anything but an
// array of points with numeric "x" and "y" gives none.
std::optional<std::vector<CurvePoint>> curvePointsFromJson(const nlohmann::json* value);
// A JSON object text read into several channels at once (each slot a key and its list); with
// `keysRequired`, an absent or null key fails. False on any error (the lists may be partly filled).
struct CurveChannelSlot {
    const char* key;
    std::vector<CurvePoint>* points;
};
bool decodeCurveChannels(std::string_view text, std::span<const CurveChannelSlot> channels, bool keysRequired);
// A channel as a JSON array; none when a coordinate is not finite.
std::optional<nlohmann::json> curvePointsJson(const std::vector<CurvePoint>& points);

} // namespace klavora::editor
