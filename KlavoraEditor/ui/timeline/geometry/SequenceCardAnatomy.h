#pragma once
// The named areas of a clip card drawn for a clip rectangle: the filled plate, the name band, the
// well for pictures, waveforms, fades and the volume line, and the trim reach at both ends. The card
// painter draws on these areas and the timeline's hit tests use the very same values, so a click
// lands on exactly what was drawn. Also the gain scale of the volume line and the fade knee rule.

#include <QRectF>

#include <cstdint>
#include <optional>

namespace klavora::editor {

struct SequenceCardAnatomy {
    enum class End { head, tail };  // the clip's start edge and its end edge

    QRectF card;
    QRectF plate;
    double cornerRadius = 0;
    std::optional<QRectF> nameBand;
    QRectF well;
    double trimReach = 4;

    static constexpr double kNameBandHeight = 15;

    explicit SequenceCardAnatomy(QRectF frame);

    // The well inset by 2 points at top and bottom when it is taller than 8.
    QRectF volumeBand() const;
    bool showsVolumeLine() const;
    double volumeY(double decibels) const;
    double decibelsAtY(double y) const;
    // x of a fade's inner end, kept trimReach + 8 points inside the card (or at its middle).
    double fadeKneeX(End end, int64_t fadeFrames, int64_t durationFrames) const;
    QPointF fadeCorner(End end, bool audioLane) const;
};

// The volume line's scale: +12 dB at the top, 0 dB a quarter down, -20 dB at 0.7, -60 dB at the bottom.
double gainFraction(double decibels);
double decibelsAtFraction(double fraction);

}  // namespace klavora::editor
