// Mapping between a clip's timeline positions and its source positions.

#include "KlavoraEditor/core/model/Clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace klavora::editor {

namespace {

constexpr double kMinEdgeRate = 0.01;
constexpr double kMaxOffset = 100'000'001;

int64_t roundAway(double v) { return static_cast<int64_t>(std::llround(v)); }

// The curve that shapes the mapping: present and not constant.
const SpeedCurve* shapingCurve(const Clip& clip) {
    return clip.speedCurve && !clip.speedCurve->isConstant() ? &*clip.speedCurve : nullptr;
}

double edgeRate(const Clip& clip, double end) {
    double rate = clip.speedCurve ? clip.speedCurve->speedAt(end) : clip.speed;
    return std::max(rate, kMinEdgeRate);
}

} // namespace

int64_t Clip::sourceFrameCount() const { return roundAway(speed * static_cast<double>(durationFrames)); }

double Clip::sourceFrameAt(int64_t timelineFrame) const {
    if (durationFrames < 1) return static_cast<double>(trimStartFrame);
    double raw = static_cast<double>(timelineFrame - startFrame) / static_cast<double>(durationFrames);
    double p = std::clamp(raw, 0.0, 1.0);
    if (const SpeedCurve* curve = shapingCurve(*this); curve && std::isfinite(raw)) {
        p = curve->sourcePosition(p);
    }
    return static_cast<double>(trimStartFrame) + p * static_cast<double>(sourceFrameCount());
}

double Clip::sourceProgressAt(double x) const {
    if (!std::isfinite(x) || durationFrames < 1) return 0;
    const double d = static_cast<double>(durationFrames);
    if (x >= 0 && x <= d) {
        double p = std::clamp(x / d, 0.0, 1.0);
        const SpeedCurve* curve = shapingCurve(*this);
        return curve ? curve->sourcePosition(p) : p;
    }
    const int64_t n = sourceFrameCount();
    const double count = n > 0 ? static_cast<double>(n) : 1.0;
    if (x < 0) return x * edgeRate(*this, 0) / count;
    return 1 + (x - d) * edgeRate(*this, 1) / count;
}

double Clip::timelineOffsetAt(double p) const {
    if (!std::isfinite(p)) return 0;
    const double d = static_cast<double>(durationFrames);
    if (p >= 0 && p <= 1) {
        const SpeedCurve* curve = shapingCurve(*this);
        return (curve ? curve->outputPosition(p) : p) * d;
    }
    const double n = static_cast<double>(sourceFrameCount());
    if (p < 0) return p * n / edgeRate(*this, 0);
    return d + (p - 1) * n / edgeRate(*this, 1);
}

std::optional<int64_t> Clip::timelineFrameForSourceTime(double seconds, double fps) const {
    const double pos = seconds * fps - static_cast<double>(trimStartFrame);
    const int64_t n = sourceFrameCount();
    if (!(pos >= 0) || n < 1) return std::nullopt;
    const double raw = pos / static_cast<double>(n);
    double p = std::clamp(raw, 0.0, 1.0);
    if (const SpeedCurve* curve = shapingCurve(*this); curve && std::isfinite(raw)) {
        p = curve->outputPosition(p);
    }
    const double f = std::round(p * static_cast<double>(durationFrames) + static_cast<double>(startFrame));
    if (!std::isfinite(f) || f < static_cast<double>(startFrame) ||
        f >= static_cast<double>(startFrame + durationFrames)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(f);
}

std::vector<SpeedCurve::Segment> Clip::speedSegments(std::optional<int64_t> sourceFrames) const {
    const int64_t n = sourceFrames.value_or(sourceFrameCount());
    if (n <= 0 || durationFrames <= 0) return {};
    if (const SpeedCurve* curve = shapingCurve(*this)) {
        auto segments = curve->segments(n, durationFrames);
        if (!segments.empty()) return segments;
    }
    return {SpeedCurve::Segment{0, n, durationFrames}};
}

std::optional<std::vector<double>> Clip::speedCurveSamples(int64_t intervals) const {
    if (!speedCurve || speedCurve->points.empty()) return std::nullopt;
    const double first = speedCurve->points.front().rate;
    if (std::all_of(speedCurve->points.begin(), speedCurve->points.end(),
                    [first](const SpeedCurve::Point& p) { return std::abs(p.rate - first) <= 1e-9; })) {
        return std::nullopt;
    }
    const int64_t k = std::max<int64_t>(intervals, 2);
    std::vector<double> samples;
    samples.reserve(static_cast<std::size_t>(k) + 1);
    for (int64_t j = 0; j <= k; ++j)
        samples.push_back(speedCurve->sourcePosition(static_cast<double>(j) / static_cast<double>(k)));
    return samples;
}

std::optional<Clip::RetimedTrim> Clip::retimedTrim(int64_t newTrimStart, int64_t newTrimEnd) const {
    const int64_t n = sourceFrameCount();
    if (n < 1 || durationFrames < 1) return std::nullopt;
    const int64_t spanned = n + trimStartFrame + trimEndFrame;
    const int64_t shown = spanned - newTrimStart - newTrimEnd;
    if (shown < 1) return std::nullopt;
    const double delta = static_cast<double>(newTrimStart - trimStartFrame);
    const double p0 = delta / static_cast<double>(n);
    const double p1 = (delta + static_cast<double>(shown)) / static_cast<double>(n);
    const double t0 = timelineOffsetAt(p0);
    const double t1 = timelineOffsetAt(p1);
    if (!std::isfinite(t0) || !std::isfinite(t1) || std::abs(t0) > kMaxOffset || std::abs(t1) > kMaxOffset) {
        return std::nullopt;
    }
    const int64_t a = roundAway(t0);
    const int64_t b = roundAway(t1);
    RetimedTrim result;
    result.startFrame = startFrame + a;
    result.durationFrames = std::max<int64_t>(b - a, 1);
    if (speedCurve) {
        auto part = speedCurve->slice(p0, p1);
        if (part && !part->isConstant()) result.speedCurve = std::move(part);
    }
    result.speed = speed;
    if (speedCurve || result.speedCurve) {
        const double ratio = static_cast<double>(shown) / static_cast<double>(result.durationFrames);
        if (std::isfinite(ratio) && ratio > 0) result.speed = std::clamp(ratio, 0.01, 1000.0);
    }
    return result;
}

double sampledProgress(const std::optional<std::vector<double>>& samples, double u) {
    if (!std::isfinite(u)) u = 0;
    u = std::clamp(u, 0.0, 1.0);
    if (!samples || samples->size() < 2) return u;
    const auto& s = *samples;
    const double x = u * static_cast<double>(s.size() - 1);
    const auto i = static_cast<std::size_t>(std::clamp<double>(std::floor(x), 0, static_cast<double>(s.size() - 2)));
    return s[i] + (x - static_cast<double>(i)) * (s[i + 1] - s[i]);
}

std::string formatDecimalTrimmed(double x) {
    if (!std::isfinite(x)) return "\u2014";
    const double y = x <= -1e15 ? -1e15 : std::round(std::min(x, 1e15) * 100) / 100;
    if (std::abs(y - std::round(y)) < 0.005) {
        return std::to_string(static_cast<int64_t>(std::round(y))) + "x";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", y);
    std::string text(buffer);
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text + "x";
}

} // namespace klavora::editor
