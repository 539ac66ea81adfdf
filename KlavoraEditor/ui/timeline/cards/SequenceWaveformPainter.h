#pragma once
// Draws one clip's waveform inside its card: a filled silhouette of the peak levels across the band,
// outlined along its top, with small marks where the clip's gain drives a peak past full scale.
// Peaks are depths below full scale (0 full scale, 1 at -50 dB or quieter) over the whole media file.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"

#include <QRectF>

#include <cstdint>
#include <vector>

class QPainter;

namespace klavora::editor {

namespace SequenceWaveformPainter {

// The caller has saved the painter and clipped it to the card; pen and brush are left changed.
void paint(const std::vector<float>& peaks, const Clip& clip, const WaveformInk& ink, QPainter& painter,
           const QRectF& band);

// The gain of columns [firstColumn, endColumn) in 50 dB units (volume keys, fades, clip volume).
std::vector<double> gainCurve(const Clip& clip, int64_t firstColumn, int64_t endColumn, double framesPerColumn);

// A linear gain in 50 dB units: -1.2 for silence or below -60 dB, 0.3 from +15 dB up.
double gainUnits(double linearGain);

}  // namespace SequenceWaveformPainter

// The part of the painter's area that is drawn on: its clip's bounding box, or the whole device.
QRectF paintableBounds(const QPainter& painter);

}  // namespace klavora::editor
