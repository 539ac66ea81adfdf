#pragma once
// Every colour a clip card is drawn with, resolved once for one appearance (dark or light). One ink
// exists per appearance for the life of the process; it also holds the card labels (fonts and text
// attributes) made from its label colour.

#include "KlavoraEditor/core/model/MediaKind.h"
#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QColor>

#include <map>
#include <memory>

namespace klavora::editor {

class CardLabels;

struct WaveformInk {
    QColor body;      // fill of the silhouette
    QColor contour;   // the line along its top
    QColor overload;  // marks where the gain drives a peak past full scale
};

class CardInk {
public:
    explicit CardInk(Appearance appearance);
    ~CardInk();
    CardInk(const CardInk&) = delete;
    CardInk& operator=(const CardInk&) = delete;

    // The ink of the editor's current appearance; made on first use and kept.
    static CardInk& current();
    static CardInk& of(Appearance appearance);

    // The plate colour of a kind; the video colour for a kind without one, else 30% grey.
    QColor laneColor(MediaKind kind) const;
    // The labels made from labelInk; made again when they were made with a stand-in face and the
    // interface face has been installed since. A caller keeps the ones it got while it draws.
    std::shared_ptr<CardLabels> labels();

    Appearance appearance;
    std::map<MediaKind, QColor> lanes;
    QColor selection;
    QColor missing;
    QColor missingWash;
    QColor generatingWash;
    WaveformInk waveform;
    QColor pictureFadeShade;
    QColor soundFadeShade;
    QColor lineCasing;
    QColor lineAtRest;
    QColor lineLive;
    QColor nodeFill;
    QColor nodeRing;
    QColor gripFill;
    QColor transitionBlock;
    QColor transitionEdge;
    QColor transitionGlyph;
    QColor transitionHandle;
    QColor tagFill;
    QColor alertTagFill;
    QColor labelInk;

private:
    std::shared_ptr<CardLabels> heldLabels_;
};

// The palette colours the timeline's overlays share with the cards.
QColor editorAccentColor(Appearance appearance = EditorAppearance::current());
QColor raisedFillColor(Appearance appearance = EditorAppearance::current());
QColor strongOutlineColor(Appearance appearance = EditorAppearance::current());
QColor withAlpha(QColor color, double alpha);

}  // namespace klavora::editor
