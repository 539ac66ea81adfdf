#pragma once
// The small line symbols of the track header rows, drawn into a 14 by 14 point square.

#include <QColor>
#include <QRectF>

class QPainter;

namespace klavora::editor {

enum class TrackHeaderSymbol { syncUnlocked, eye, eyeSlash, speaker, speakerSlash };

void drawTrackHeaderSymbol(QPainter& painter, TrackHeaderSymbol symbol, QRectF square, QColor color);

}  // namespace klavora::editor
