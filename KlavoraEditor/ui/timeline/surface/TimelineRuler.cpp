#include "KlavoraEditor/ui/timeline/surface/TimelineRuler.h"

#include "KlavoraEditor/ui/modelviews/EditorPalette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

constexpr double kLabelSpan = 104;   // points a major step covers at least
constexpr double kMinorSpacing = 14; // points between minor ticks at least

int64_t floorMultiple(int64_t value, int64_t step) {
    const int64_t q = value / step;
    return (value % step != 0 && value < 0 ? q - 1 : q) * step;
}

}  // namespace

double niceRulerStep(double seconds) {
    const double unit = seconds >= 3600 ? 3600 : seconds >= 60 ? 60 : 1;
    const double value = std::max(seconds / unit, std::numeric_limits<double>::min());
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    const double ratio = value / power;
    const double n = ratio <= 1 ? 1 : ratio <= 2 ? 2 : ratio <= 5 ? 5 : 10;
    return power * n * unit;
}

std::optional<RulerSpacing> rulerSpacing(int64_t framesPerSecond, double pixelsPerFrame) {
    if (!(pixelsPerFrame > 0) || !std::isfinite(pixelsPerFrame) || framesPerSecond <= 0) return std::nullopt;
    const double fps = static_cast<double>(framesPerSecond);
    const double covered = kLabelSpan / (pixelsPerFrame * fps);
    if (!std::isfinite(covered)) return std::nullopt;
    const double step = niceRulerStep(std::max(covered, 1.0));
    const double frames = std::round(step * fps);
    if (!std::isfinite(frames) || frames > 9e18) return std::nullopt;
    RulerSpacing spacing;
    spacing.majorFrames = std::max(static_cast<int64_t>(frames), framesPerSecond);
    const int64_t m = spacing.majorFrames;
    const double px = pixelsPerFrame * static_cast<double>(m);
    if (m % 5 == 0 && px / 5 >= kMinorSpacing) spacing.minorFrames = m / 5;
    else if (m % 4 == 0 && px / 4 >= kMinorSpacing) spacing.minorFrames = m / 4;
    else if (m % 2 == 0 && px / 2 >= kMinorSpacing) spacing.minorFrames = m / 2;
    return spacing;
}

QString rulerTimecode(int64_t frame, int64_t framesPerSecond) {
    const int64_t fps = std::max<int64_t>(framesPerSecond, 1);
    const int64_t seconds = frame / fps;
    return QStringLiteral("%1:%2:%3:%4")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(frame - seconds * fps, 2, 10, QLatin1Char('0'));
}

void drawTimelineRuler(int64_t framesPerSecond, QPainter& painter, QRectF rect, double pixelsPerFrame, double contentX) {
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - 0.5, rect.width(), 0.5), EditorPalette::hairline());
    const auto spacing = rulerSpacing(framesPerSecond, pixelsPerFrame);
    if (!spacing || !std::isfinite(contentX)) {
        painter.restore();
        return;
    }
    const double P = pixelsPerFrame;
    const double X = contentX;
    const int64_t first = std::max<int64_t>(static_cast<int64_t>(std::floor(std::max(X / P, 0.0))), 0);
    const double lastRaw = std::ceil((X + rect.width()) / P);
    const int64_t last = lastRaw > 9e18 ? static_cast<int64_t>(9e18) : static_cast<int64_t>(std::max(lastRaw, 0.0));
    const int64_t end = std::max(last, first);
    const int64_t M = spacing->majorFrames;

    if (spacing->minorFrames) {
        const int64_t m = *spacing->minorFrames;
        const QColor minor = EditorPalette::withAlpha(EditorPalette::tertiaryInk(), 0.7);
        for (int64_t k = floorMultiple(first, m); k <= end + m; k += m) {
            if (k % M == 0) continue;
            const double x = rect.left() + P * static_cast<double>(k) - X;
            if (x >= rect.left() && x <= rect.right()) painter.fillRect(QRectF(x - 0.5, rect.bottom() - 4.5, 1, 4), minor);
        }
    }

    const QColor ink = EditorPalette::secondaryInk();
    const QFont font = EditorPalette::interfaceFont(10.5);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(ink);
    for (int64_t k = floorMultiple(first, M); k <= end + M; k += M) {
        const double x = rect.left() + P * static_cast<double>(k) - X;
        if (x < rect.left() - 1 || x > rect.right() + 1) continue;
        painter.fillRect(QRectF(x - 0.5, rect.bottom() - 8.5, 1, 8), ink);
        const QString label = rulerTimecode(k, framesPerSecond);
        const double width = metrics.horizontalAdvance(label);
        if (x + 4 + width <= rect.right()) painter.drawText(QPointF(x + 4, rect.top() + 2 + metrics.ascent()), label);
    }
    painter.restore();
}

}  // namespace klavora::editor
