#include "KlavoraEditor/ui/timeline/cards/SequenceWaveformPainter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace klavora::editor {

QRectF paintableBounds(const QPainter& painter) {
    if (painter.hasClipping()) return painter.clipBoundingRect();
    const QPaintDevice* device = painter.device();
    if (!device) return {};
    const QRectF whole(0, 0, device->width(), device->height());
    return painter.worldTransform().inverted().mapRect(whole);
}

namespace SequenceWaveformPainter {
namespace {

constexpr double kNoDecibels = -60;

double keyframeValueAt(const std::vector<Keyframe<double>>& keys, std::size_t& cursor, int64_t frame) {
    while (cursor < keys.size() && keys[cursor].frame <= frame) ++cursor;
    if (cursor == 0) return keys.front().value;
    if (cursor >= keys.size()) return keys.back().value;
    const Keyframe<double>& a = keys[cursor - 1];
    const Keyframe<double>& b = keys[cursor];
    if (b.frame <= a.frame) return b.value;
    const double p = static_cast<double>(frame - a.frame) / static_cast<double>(b.frame - a.frame);
    switch (a.interpolationOut) {
        case Interpolation::hold: return a.value;
        case Interpolation::smooth: return a.value + (b.value - a.value) * smoothstep(p);
        case Interpolation::linear: break;
    }
    return a.value + (b.value - a.value) * p;
}

double fadeShape(double x, Interpolation interpolation) {
    return interpolation == Interpolation::smooth ? smoothstep(x) : x;
}

}  // namespace

double gainUnits(double linearGain) {
    if (!(linearGain > 0)) return -1.2;
    const double level = 20 * std::log10(linearGain);
    if (level < kNoDecibels) return -1.2;
    if (level >= 15) return 0.3;
    return level / 50;
}

std::vector<double> gainCurve(const Clip& clip, int64_t firstColumn, int64_t endColumn, double framesPerColumn) {
    std::vector<double> gains;
    if (endColumn <= firstColumn) return gains;
    gains.reserve(static_cast<std::size_t>(endColumn - firstColumn));
    static const std::vector<Keyframe<double>> kNone;
    const auto& keys = clip.volumeTrack ? clip.volumeTrack->keyframes : kNone;
    std::size_t cursor = 0;
    for (int64_t c = firstColumn; c < endColumn; ++c) {
        const int64_t t = static_cast<int64_t>(std::trunc(framesPerColumn * static_cast<double>(c)));
        double keyGain = 1;
        if (!keys.empty()) {
            const double value = keyframeValueAt(keys, cursor, t);
            keyGain = value <= kNoDecibels ? 0 : std::pow(10.0, std::min(value, 15.0) / 20);
        }
        double linear = clip.volume * keyGain;
        if (t < 0 || t > clip.durationFrames) {
            linear = 0;
        } else {
            const double duration = static_cast<double>(clip.durationFrames);
            const double in = clip.fadeInFrames > 0
                                  ? fadeShape(std::min(static_cast<double>(t) / static_cast<double>(clip.fadeInFrames), 1.0),
                                              clip.fadeInInterpolation)
                                  : 1;
            const double out =
                clip.fadeOutFrames > 0
                    ? fadeShape(std::min((duration - static_cast<double>(t)) / static_cast<double>(clip.fadeOutFrames), 1.0),
                                clip.fadeOutInterpolation)
                    : 1;
            linear *= std::min(in, out);
        }
        gains.push_back(gainUnits(linear));
    }
    return gains;
}

void paint(const std::vector<float>& peaks, const Clip& clip, const WaveformInk& ink, QPainter& painter,
           const QRectF& band) {
    if (!(band.width() > 2) || !(band.height() > 2)) return;
    const double spanValue = std::round(static_cast<double>(clip.durationFrames) * clip.speed);
    const double totalValue = static_cast<double>(clip.trimStartFrame) + spanValue + static_cast<double>(clip.trimEndFrame);
    if (!std::isfinite(totalValue) || totalValue < 1 || std::abs(totalValue) > 9e15) return;
    const double columnsValue = std::trunc(band.width());
    if (!std::isfinite(columnsValue) || columnsValue < 1 || columnsValue > 1e9) return;
    const auto columns = static_cast<int64_t>(columnsValue);
    const auto n = static_cast<int64_t>(peaks.size());
    const double trimStart = static_cast<double>(clip.trimStartFrame);
    const double firstValue = std::trunc(trimStart / totalValue * static_cast<double>(n));
    const int64_t first = std::clamp<int64_t>(std::isfinite(firstValue) ? static_cast<int64_t>(std::clamp(firstValue, -1.0, 9e15)) : 0, 0, n);
    const double lastValue = std::trunc(static_cast<double>(n) * ((trimStart + spanValue) / totalValue));
    const int64_t last =
        std::min<int64_t>(std::max<int64_t>(std::isfinite(lastValue) ? static_cast<int64_t>(std::clamp(lastValue, -1.0, 9e15)) : 0, first), n);
    if (last - first < 1) return;

    const QRectF visible = paintableBounds(painter).intersected(band);
    if (visible.isEmpty()) return;
    const int64_t startColumn = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(visible.left() - band.left())) - 2);
    const int64_t endColumn = std::min<int64_t>(columns, static_cast<int64_t>(std::ceil(visible.right() - band.left())) + 2);
    if (startColumn >= endColumn) return;

    const bool shaped = (clip.volumeTrack && !clip.volumeTrack->empty()) || clip.fadeInFrames >= 1 || clip.fadeOutFrames >= 1;
    std::vector<double> gains;
    if (shaped) {
        const double framesPerColumn = static_cast<double>(std::max<int64_t>(clip.durationFrames, 1)) / static_cast<double>(columns);
        gains = gainCurve(clip, startColumn, endColumn, framesPerColumn);
    }
    const double constantGain = gainUnits(clip.volume);
    const auto table = clip.speedCurveSamples(64);
    const int64_t range = last - first;

    QPolygonF points;
    std::vector<QRectF> overloads;
    points.reserve(static_cast<qsizetype>(endColumn - startColumn));
    for (int64_t i = startColumn; i < endColumn; ++i) {
        int64_t lo = 0, hi = 0;
        if (table) {
            const auto at = [&](int64_t column) {
                const double f = sampledProgress(table, static_cast<double>(column) / static_cast<double>(columns));
                return first + std::min<int64_t>(range, static_cast<int64_t>(std::trunc(f * static_cast<double>(range))));
            };
            lo = at(i);
            hi = at(i + 1);
        } else {
            lo = first + range * i / columns;
            hi = first + range * (i + 1) / columns;
        }
        hi = std::min(std::max(lo + 1, hi), last);
        float depth = 1;
        for (int64_t p = lo; p < hi; ++p) depth = std::min(depth, peaks[static_cast<std::size_t>(p)]);
        const double gain = shaped ? gains[static_cast<std::size_t>(i - startColumn)] : constantGain;
        const double level = gain + (1 - static_cast<double>(depth));
        const double x = band.left() + static_cast<double>(i);
        if (level > 1) overloads.emplace_back(x, band.top(), 1, 2);
        const double height = std::clamp(level, 0.0, 1.0) * (band.height() - 1);
        const double y = height >= 0.5 ? band.bottom() - height : band.bottom() - 0.5;
        points.append(QPointF(x + 0.5, y));
    }
    if (points.isEmpty()) return;

    QPainterPath body;
    body.setFillRule(Qt::WindingFill);
    body.moveTo(points.front().x() - 0.5, band.bottom());
    body.lineTo(points.front().x() - 0.5, points.front().y());
    for (const QPointF& p : points) body.lineTo(p);
    body.lineTo(points.back().x() + 0.5, points.back().y());
    body.lineTo(points.back().x() + 0.5, band.bottom());
    body.closeSubpath();
    painter.fillPath(body, ink.body);

    if (points.size() >= 2) {
        QPen pen(ink.contour, 1);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points);
    }
    for (const QRectF& mark : overloads) painter.fillRect(mark, ink.overload);
}

}  // namespace SequenceWaveformPainter
}  // namespace klavora::editor
