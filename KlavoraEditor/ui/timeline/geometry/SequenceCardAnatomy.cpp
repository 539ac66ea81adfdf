#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace klavora::editor {
namespace {

struct ScalePoint {
    double gain;
    double fraction;
};
constexpr ScalePoint kScale[] = {{12, 0}, {0, 0.25}, {-20, 0.7}, {-60, 1}};

}  // namespace

double gainFraction(double decibels) {
    if (std::isnan(decibels) || decibels == -std::numeric_limits<double>::infinity()) return 1;
    if (decibels == std::numeric_limits<double>::infinity()) return 0;
    const double gain = std::clamp(decibels, -60.0, 12.0);
    const int segment = gain >= 0 ? 0 : gain >= -20 ? 1 : 2;
    const ScalePoint a = kScale[segment], b = kScale[segment + 1];
    const double t = (a.gain - gain) / (a.gain - b.gain);
    return b.fraction * t + a.fraction * (1 - t);
}

double decibelsAtFraction(double fraction) {
    if (std::isnan(fraction)) return -60;
    const double f = std::clamp(fraction, 0.0, 1.0);
    const int segment = f <= 0.25 ? 0 : f <= 0.7 ? 1 : 2;
    const ScalePoint a = kScale[segment], b = kScale[segment + 1];
    const double t = (f - a.fraction) / (b.fraction - a.fraction);
    return b.gain * t + a.gain * (1 - t);
}

SequenceCardAnatomy::SequenceCardAnatomy(QRectF frame) : card(frame), plate(frame), well(frame) {
    const double width = frame.width();
    trimReach = std::isfinite(width) ? std::min(std::max(width * 0.25, 4.0), 5.0) : 4;
    const bool finite = std::isfinite(frame.x()) && std::isfinite(frame.y()) && std::isfinite(width) &&
                        std::isfinite(frame.height());
    if (!finite || width <= 0 || frame.height() <= 0) return;
    if (width >= 3) plate = frame.adjusted(0.5, 0, -0.5, 0);
    cornerRadius = std::min({2.0, plate.width() / 2, plate.height() / 2});
    if (plate.height() >= 27) {
        nameBand = QRectF(plate.left(), plate.top(), plate.width(), kNameBandHeight);
        well = QRectF(plate.left(), plate.top() + kNameBandHeight, plate.width(), plate.height() - kNameBandHeight);
    } else {
        well = plate;
    }
}

QRectF SequenceCardAnatomy::volumeBand() const { return well.height() > 8 ? well.adjusted(0, 2, 0, -2) : well; }

bool SequenceCardAnatomy::showsVolumeLine() const { return volumeBand().height() >= 8 && plate.width() >= 3; }

double SequenceCardAnatomy::volumeY(double decibels) const {
    const QRectF band = volumeBand();
    return band.top() + gainFraction(decibels) * band.height();
}

double SequenceCardAnatomy::decibelsAtY(double y) const {
    const QRectF band = volumeBand();
    return band.height() > 0 ? decibelsAtFraction((y - band.top()) / band.height()) : 0;
}

double SequenceCardAnatomy::fadeKneeX(End end, int64_t fadeFrames, int64_t durationFrames) const {
    if (!std::isfinite(card.left()) || !std::isfinite(card.right())) return 0;
    const double margin = trimReach + 8;
    const double inset = std::clamp(card.width() / 2, 0.0, margin);
    const double lo = std::min(card.left() + inset, card.right() - inset);
    const double hi = std::max(card.left() + inset, card.right() - inset);
    if (durationFrames <= 0) return end == End::tail ? hi : lo;
    const int64_t knee = end == End::head ? std::clamp<int64_t>(fadeFrames, 0, durationFrames)
                                          : std::max<int64_t>(durationFrames - std::max<int64_t>(fadeFrames, 0), 0);
    const double x = card.left() + card.width() / static_cast<double>(durationFrames) * static_cast<double>(knee);
    return std::isfinite(x) ? std::clamp(x, lo, hi) : lo;
}

QPointF SequenceCardAnatomy::fadeCorner(End end, bool audioLane) const {
    const double x = end == End::head ? card.left() : card.right();
    return {x, audioLane ? volumeBand().bottom() : well.bottom()};
}

}  // namespace klavora::editor
