#include "KlavoraEditor/core/model/SpeedCurve.h"

#include "KlavoraEditor/core/model/JsonFields.h"
#include "KlavoraEditor/core/model/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using namespace jsonfields;

namespace {
constexpr double kMinRate = 0.01;
constexpr double kMaxRate = 1000;
constexpr std::size_t kMaxPoints = 32;

double segmentDuration(double x0, double x1, double r0, double r1) {
    if (std::abs(r1 - r0) < 1e-12) return (x1 - x0) / r0;
    return (x1 - x0) * (std::log(r1) - std::log(r0)) / (r1 - r0);
}
} // namespace

bool SpeedCurve::operator==(const SpeedCurve& other) const {
    return points == other.points && optionalTextEquals(presetId, other.presetId);
}

bool SpeedCurve::isConstant() const {
    if (points.empty()) return true;
    double first = points.front().rate;
    return std::all_of(points.begin(), points.end(),
                       [first](const Point& p) { return std::abs(p.rate - first) <= 1e-9; });
}

bool SpeedCurve::isValid() const {
    if (points.size() < 2 || points.size() > kMaxPoints) return false;
    if (points.front().t != 0 || points.back().t != 1) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        if (!std::isfinite(p.t) || !std::isfinite(p.rate) || p.rate < kMinRate || p.rate > kMaxRate) return false;
        if (i > 0 && !(p.t > points[i - 1].t)) return false;
    }
    return true;
}

std::optional<SpeedCurve> SpeedCurve::normalized(const SpeedCurve& curve) {
    std::vector<Point> sorted;
    for (const Point& p : curve.points) {
        if (std::isfinite(p.t) && std::isfinite(p.rate)) sorted.push_back(p);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.t < b.t; });
    std::vector<Point> kept;
    for (Point p : sorted) {
        p.t = std::clamp(p.t, 0.0, 1.0);
        p.rate = std::clamp(p.rate, kMinRate, kMaxRate);
        if (!kept.empty() && p.t - kept.back().t < 1.0 / 128.0) {
            kept.back().rate = p.rate;
        } else {
            kept.push_back(p);
        }
    }
    if (kept.empty()) return std::nullopt;
    if (kept.front().t > 0) kept.insert(kept.begin(), Point{0, kept.front().rate});
    if (kept.back().t < 1) kept.push_back(Point{1, kept.back().rate});
    kept.front().t = 0;
    kept.back().t = 1;
    if (kept.size() > kMaxPoints) {
        std::vector<Point> thinned{kept.front()};
        const std::size_t inner = kept.size() - 2;
        for (std::size_t i = 0; i < kMaxPoints - 2; ++i) {
            std::size_t index = 1 + static_cast<std::size_t>(std::llround(
                                        static_cast<double>(i) * static_cast<double>(inner - 1) / double(kMaxPoints - 3)));
            thinned.push_back(kept[index]);
        }
        thinned.push_back(kept.back());
        kept = std::move(thinned);
    }
    if (kept.size() < 2) return std::nullopt;
    return SpeedCurve{std::move(kept), curve.presetId};
}

double SpeedCurve::speedAt(double s) const {
    if (points.empty()) return 1;
    if (s <= points.front().t) return points.front().rate;
    if (s >= points.back().t) return points.back().rate;
    auto next = std::upper_bound(points.begin(), points.end(), s, [](double v, const Point& p) { return v < p.t; });
    auto prev = next - 1;
    double span = next->t - prev->t;
    if (span <= 0) return next->rate;
    return prev->rate + (next->rate - prev->rate) * (s - prev->t) / span;
}

double SpeedCurve::sourceDuration(double from, double to) const {
    if (to < from) return -sourceDuration(to, from);
    if (points.empty()) return to - from;
    // Break the range at the points, where the rate's slope changes.
    std::vector<double> cuts{from};
    for (const Point& p : points) {
        if (p.t > from && p.t < to) cuts.push_back(p.t);
    }
    cuts.push_back(to);
    double total = 0;
    for (std::size_t i = 1; i < cuts.size(); ++i) {
        double x0 = cuts[i - 1];
        double x1 = cuts[i];
        total += segmentDuration(x0, x1, std::max(speedAt(x0), kMinRate), std::max(speedAt(x1), kMinRate));
    }
    return total;
}

double SpeedCurve::sourceProgressForTimeline(double u) const {
    u = std::isfinite(u) ? std::clamp(u, 0.0, 1.0) : 0.0;
    double total = sourceDuration(0, 1);
    if (!(std::isfinite(total) && total > 0)) return u;
    double lo = 0;
    double hi = 1;
    for (int i = 0; i < 48; ++i) {
        double mid = (lo + hi) / 2;
        if (sourceDuration(0, mid) < u * total) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2;
}

double SpeedCurve::timelineProgressForSource(double s) const {
    s = std::isfinite(s) ? std::clamp(s, 0.0, 1.0) : 0.0;
    double total = sourceDuration(0, 1);
    if (!(std::isfinite(total) && total > 0)) return s;
    return sourceDuration(0, s) / total;
}

std::optional<SpeedCurve> SpeedCurve::subCurve(double from, double to) const {
    double lo = std::clamp(std::min(from, to), 0.0, 1.0);
    double hi = std::clamp(std::max(from, to), 0.0, 1.0);
    if (!(hi - lo > 1e-9)) return std::nullopt;
    SpeedCurve part{{Point{0, speedAt(lo)}}, presetId};
    for (const Point& p : points) {
        if (p.t > lo && p.t < hi) part.points.push_back(Point{(p.t - lo) / (hi - lo), p.rate});
    }
    part.points.push_back(Point{1, speedAt(hi)});
    return part;
}

std::vector<SpeedCurve::Segment> SpeedCurve::segments(int64_t sourceFrames, int64_t outputFrames) const {
    std::vector<Segment> result;
    if (sourceFrames <= 0 || outputFrames <= 0 || points.size() < 2) return result;
    auto sourceAt = [&](double t) { return static_cast<int64_t>(std::llround(t * static_cast<double>(sourceFrames))); };
    auto outputAt = [&](double t) {
        return static_cast<int64_t>(std::llround(timelineProgressForSource(t) * static_cast<double>(outputFrames)));
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        int64_t s0 = sourceAt(points[i - 1].t);
        int64_t s1 = sourceAt(points[i].t);
        int64_t o0 = outputAt(points[i - 1].t);
        int64_t o1 = outputAt(points[i].t);
        if (s1 > s0 && o1 > o0) result.push_back(Segment{s0, s1 - s0, o1 - o0});
    }
    return result;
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
