#include "KlavoraEditor/core/model/SpeedCurve.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {

using namespace jsonfields;

namespace {
constexpr double kMinRate = 0.01;
constexpr double kMaxRate = 1000;
constexpr std::size_t kMaxPoints = 32;
constexpr double kMergeDistance = 1.0 / 128.0;
constexpr int64_t kMaxSegments = 48;

int64_t roundAway(double v) { return static_cast<int64_t>(std::round(v)); }
} // namespace

bool SpeedCurve::operator==(const SpeedCurve& other) const {
    return points == other.points && optionalTextEquals(presetId, other.presetId);
}

bool SpeedCurve::isConstant() const {
    if (points.empty()) return true;
    double first = points.front().rate;
    return std::all_of(points.begin(), points.end(),
                       [first](const Point& p) { return std::abs(p.rate - first) < 1e-9; });
}

bool SpeedCurve::isValid() const {
    if (points.size() < 2 || points.size() > kMaxPoints) return false;
    if (points.front().t != 0 || points.back().t != 1) return false;
    double previous = -std::numeric_limits<double>::infinity();
    for (const Point& p : points) {
        if (!std::isfinite(p.t) || !(p.t > previous)) return false;
        if (!std::isfinite(p.rate) || p.rate < kMinRate || p.rate > kMaxRate) return false;
        previous = p.t;
    }
    return true;
}

std::optional<SpeedCurve> SpeedCurve::normalized(const std::vector<Point>& points,
                                                 const std::optional<std::string>& presetId) {
    // Points that are not finite are skipped; they are left out before sorting so the order is defined.
    std::vector<Point> sorted;
    for (const Point& p : points)
        if (std::isfinite(p.t) && std::isfinite(p.rate)) sorted.push_back(p);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
    std::vector<Point> kept;
    for (const Point& p : sorted) {
        const double t = std::clamp(p.t, 0.0, 1.0);
        const double rate = std::clamp(p.rate, kMinRate, kMaxRate);
        if (!kept.empty() && t - kept.back().t < kMergeDistance) {
            kept.back().rate = rate;
        } else {
            kept.push_back(Point{t, rate});
        }
    }
    if (kept.empty()) return std::nullopt;
    const Point first = kept.front();
    const Point last = kept.back();
    if (first.t > 0) kept.insert(kept.begin(), Point{0, first.rate});
    if (last.t < 1) kept.push_back(Point{1, last.rate});
    if (kept.size() > kMaxPoints) {
        const std::size_t n = kept.size() - 2;
        std::vector<Point> thinned{kept.front()};
        for (std::size_t i = 0; i < kMaxPoints - 2; ++i) {
            const auto index = std::min(n - 1, static_cast<std::size_t>(static_cast<double>(n) / 30.0 * static_cast<double>(i)));
            thinned.push_back(kept[1 + index]);
        }
        thinned.push_back(kept.back());
        kept = std::move(thinned);
    }
    if (kept.size() < 2) return std::nullopt;
    return SpeedCurve{std::move(kept), presetId};
}

double SpeedCurve::speedAt(double t) const {
    if (points.empty()) return 1;
    if (t <= points.front().t) return points.front().rate;
    if (t >= points.back().t || points.size() == 1) return points.back().rate;
    for (std::size_t k = 1; k < points.size(); ++k) {
        if (t <= points[k].t) {
            const Point& p = points[k - 1];
            const Point& q = points[k];
            if (q.t > p.t) return p.rate + (q.rate - p.rate) * (t - p.t) / (q.t - p.t);
            return q.rate;
        }
    }
    return points.back().rate;
}

double SpeedCurve::outputDuration(double a, double b) const {
    double hi = std::max(a, b);
    double lo = std::min(a, b);
    if (hi < 0) return 0;
    lo = std::clamp(lo, 0.0, 1.0);
    hi = std::min(hi, 1.0);
    if (lo >= hi) return 0;
    if (points.size() < 2) return (hi - lo) / std::max(speedAt(lo), kMinRate);
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double s = std::max(lo, points[i - 1].t);
        const double e = std::min(points[i].t, hi);
        if (!(s < e)) continue;
        const double l = std::max(speedAt(s), kMinRate);
        const double m = std::max(speedAt(e), kMinRate);
        const double d = e - s;
        // The exact integral of 1 / rate for a rate linear in t.
        if (std::abs(m - l) > 1e-9 * std::max(l, m)) {
            total += d * std::log(m / l) / (m - l);
        } else {
            total += 2 * d / (l + m);
        }
    }
    return total;
}

double SpeedCurve::sourcePosition(double x) const {
    x = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double total = outputDuration(0, 1);
    if (!(std::isfinite(total) && total > 0)) return x;
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2;
        if (outputDuration(0, mid) < x * total) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2;
}

double SpeedCurve::outputPosition(double s) const {
    s = std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 0.0;
    const double total = outputDuration(0, 1);
    if (!(std::isfinite(total) && total > 0)) return s;
    return std::clamp(outputDuration(0, s) / total, 0.0, 1.0);
}

std::optional<SpeedCurve> SpeedCurve::slice(double from, double to) const {
    const double lo = std::clamp(std::min(from, to), 0.0, 1.0);
    const double hi = std::clamp(std::max(from, to), 0.0, 1.0);
    if (hi - lo <= 1e-9) return std::nullopt;
    std::vector<Point> part{Point{0, speedAt(lo)}};
    for (const Point& p : points)
        if (p.t > lo && p.t < hi) part.push_back(Point{(p.t - lo) / (hi - lo), p.rate});
    part.push_back(Point{1, speedAt(hi)});
    return normalized(part, presetId);
}

std::vector<SpeedCurve::Segment> SpeedCurve::segments(int64_t sourceFrames, int64_t outputFrames) const {
    const int64_t S = sourceFrames;
    const int64_t O = outputFrames;
    if (S <= 0 || O <= 0) return {};
    if (std::min(S, O) < 2) return {Segment{0, S, O}};
    const int64_t n = std::min({S, O, kMaxSegments});
    std::vector<int64_t> output{0};
    std::vector<int64_t> source{0};
    for (int64_t j = 1; j < n; ++j) {
        const double f = static_cast<double>(j) / static_cast<double>(n);
        int64_t o = std::max(roundAway(f * static_cast<double>(O)), output.back() + 1);
        output.push_back(std::min(o, O - (n - j)));
        int64_t s = std::max(roundAway(sourcePosition(f) * static_cast<double>(S)), source.back() + 1);
        source.push_back(std::min(s, S - (n - j)));
    }
    output.push_back(O);
    source.push_back(S);
    std::vector<Segment> result;
    for (int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const Segment segment{source[i], source[i + 1] - source[i], output[i + 1] - output[i]};
        if (segment.sourceFrames > 0 && segment.outputFrames > 0) result.push_back(segment);
    }
    return result;
}

std::string SpeedCurvePresets::rawValue(SpeedCurvePreset preset) {
    switch (preset) {
    case SpeedCurvePreset::custom: return "custom";
    case SpeedCurvePreset::montage: return "montage";
    case SpeedCurvePreset::hero: return "hero";
    case SpeedCurvePreset::bullet: return "bullet";
    case SpeedCurvePreset::jumpCut: return "jumpCut";
    case SpeedCurvePreset::flashIn: return "flashIn";
    case SpeedCurvePreset::flashOut: return "flashOut";
    }
    return "custom";
}

std::optional<SpeedCurvePreset> SpeedCurvePresets::fromRawValue(const std::string& text) {
    for (SpeedCurvePreset preset : allCases)
        if (rawValue(preset) == text) return preset;
    return std::nullopt;
}

std::optional<SpeedCurve> SpeedCurvePresets::curve(SpeedCurvePreset preset) {
    using P = SpeedCurve::Point;
    std::vector<P> points;
    switch (preset) {
    case SpeedCurvePreset::custom: return std::nullopt;
    case SpeedCurvePreset::montage: points = {P{0, 1}, P{0.25, 0.5}, P{0.5, 3}, P{0.75, 0.5}, P{1, 1}}; break;
    case SpeedCurvePreset::hero: points = {P{0, 3}, P{0.3, 0.4}, P{0.7, 0.4}, P{1, 3}}; break;
    case SpeedCurvePreset::bullet: points = {P{0, 4}, P{0.4, 0.2}, P{0.6, 0.2}, P{1, 4}}; break;
    case SpeedCurvePreset::jumpCut:
        points = {P{0, 1}, P{0.3, 1}, P{0.35, 6}, P{0.65, 6}, P{0.7, 1}, P{1, 1}};
        break;
    case SpeedCurvePreset::flashIn: points = {P{0, 6}, P{0.25, 1}, P{1, 1}}; break;
    case SpeedCurvePreset::flashOut: points = {P{0, 1}, P{0.75, 1}, P{1, 6}}; break;
    }
    return SpeedCurve::normalized(points, rawValue(preset));
}

void to_json(nlohmann::json& out, const SpeedCurve& curve) {
    auto points = nlohmann::json::array();
    for (const auto& p : curve.points) {
        points.push_back(nlohmann::json{{"t", finite(p.t, "speed curve t")}, {"rate", finite(p.rate, "speed curve rate")}});
    }
    out = nlohmann::json{{"points", std::move(points)}};
    if (curve.presetId) out["presetId"] = *curve.presetId;
}

void from_json(const nlohmann::json& in, SpeedCurve& curve) {
    const Json& obj = object(in);
    curve.points.clear();
    required(obj, "points", [&](const Json& array) {
        asArray(array);
        for (std::size_t i = 0; i < array.size(); ++i) {
            inIndex(i, [&] {
                const Json& p = object(array[i]);
                curve.points.push_back(SpeedCurve::Point{required(p, "t", asDouble), required(p, "rate", asDouble)});
            });
        }
    });
    curve.presetId = optional<std::string>(obj, "presetId", true, asString);
}

} // namespace klavora::editor
