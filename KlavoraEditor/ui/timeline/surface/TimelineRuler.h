#pragma once
// The timeline's time ruler: a hairline along the bottom, major ticks with timecode labels at a
// "nice" step (1, 2 or 5 times a power of ten of seconds, minutes or hours, at least 104 points
// apart) and minor ticks between them when they stay 14 points apart.

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

class QPainter;

namespace klavora::editor {

struct RulerSpacing {
    int64_t majorFrames = 0;
    std::optional<int64_t> minorFrames;
};

// None when the zoom or the rate cannot give a spacing.
std::optional<RulerSpacing> rulerSpacing(int64_t framesPerSecond, double pixelsPerFrame);
// The step in seconds for a span of `seconds`: 1, 2, 5 or 10 times a power of ten of its unit.
double niceRulerStep(double seconds);
// "HH:MM:SS:FF"; hours may have more digits.
QString rulerTimecode(int64_t frame, int64_t framesPerSecond);

// Draws frame J at x = rect's left + J × pixelsPerFrame − contentX, clipped to the rectangle.
void drawTimelineRuler(int64_t framesPerSecond, QPainter& painter, QRectF rect, double pixelsPerFrame, double contentX);

}  // namespace klavora::editor
