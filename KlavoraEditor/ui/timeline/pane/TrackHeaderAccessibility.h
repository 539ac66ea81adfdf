#pragma once
// The track header column as assistive technologies see it: one group per track row, labelled
// like "V1 visual track" with its state ("visible, sync lock on, 60 points high"), holding six
// buttons that stand in for the pointer: move up, move down, sync lock, mute or hide, and taller or
// shorter by 8 points. Pressing one runs the header action the column offers. The elements are made
// anew whenever the column draws, so they always describe the last drawing.

#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::editor {

struct TrackHeaderAccessibleButton {
    QString label;
    QRectF frame;  // in the row's coordinates
    bool enabled = true;
    std::string trackId;
    int64_t amount = 0;
    SequenceTrackHeaders::HeaderActionKind kind = SequenceTrackHeaders::HeaderActionKind::toggle;
};

struct TrackHeaderAccessibleRow {
    QString label;
    QString value;
    QRectF frame;  // in the column's widget coordinates
    std::vector<TrackHeaderAccessibleButton> buttons;
};

// The rows of the column as it is now; none while it has no size.
std::vector<TrackHeaderAccessibleRow> trackHeaderAccessibleRows(const SequenceTrackHeaders& headers);

// Makes the column's accessible object offer the rows and buttons; called when the column is made.
void attachTrackHeaderAccessibility(SequenceTrackHeaders& headers);

}  // namespace klavora::editor
