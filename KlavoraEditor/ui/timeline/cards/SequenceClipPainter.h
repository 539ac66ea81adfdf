#pragma once
// Draws one clip card: the coloured plate, what the clip shows in its well (a solid colour, stills,
// a waveform, or a filmstrip with the folded audio under it), fades and the volume line, the
// incoming transition, name and tags, keyframe markers, status washes and outlines, and the handles
// a selected or hovered card offers. The clip pass fills one job per card and repaint; the drag
// preview painters use the same job for ghost cards.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"
#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceCardAnatomy.h"

#include <QPainterPath>
#include <QString>

#include <cstdint>
#include <optional>

class QPainter;

namespace klavora::editor {

class CardLabels;
class EditorSession;

struct CardPaintJob {
    Clip clip;  // as placed in this frame
    MediaKind lane = MediaKind::video;
    SequenceCardAnatomy anatomy;
    QPainterPath plateShape;
    CardInk& ink;
    QPainter& context;
    bool selected = false;
    bool hovered = false;
    SequenceVisualCache* cache = nullptr;
    int64_t fps = 30;
    bool missing = false;
    bool generating = false;
    std::optional<Clip> attachedAudio = std::nullopt;
    std::optional<SequenceCardAnatomy::End> trimEnd = std::nullopt;
    std::optional<double> labelFloorX = std::nullopt;
    std::optional<int64_t> syncOffset = std::nullopt;

    // A job for a card at `rect` with the plate shape of its anatomy; the rest at its defaults.
    static CardPaintJob make(const Clip& clip, const QRectF& rect, CardInk& ink, QPainter& context);

    // Paints the card; the label shows the session's display name of the stored clip.
    void paint(const EditorSession& session, const Clip& storedClip);
    // Paints the card of a drag preview; the label shows the clip's media reference.
    void paintPreview();

    // The steps, in paint order.
    void paintWell();
    void paintFilmstrip(const Filmstrip& frames, const QRectF& area);
    void paintFadesAndVolume();
    QPainterPath volumeLinePath() const;
    void paintFades();
    void strokeLevelLine(const QPainterPath& path, bool live);
    // The incoming transition's block; the x of its right edge when one was drawn.
    std::optional<double> paintTransitionBlock();
    void paintLabels(const QString& displayName, std::optional<double> transitionEdgeX);
    void paintTag(const QString& text, bool alert, double x, double width, const QRectF& band, const CardLabels& labels);
    void paintKeyframeMarkers();
    void paintStatus();
    void strokePlateOutline(const QColor& color, double inset, double lineWidth);
    void paintTrimGrip(SequenceCardAnatomy::End end);
    void paintHandles();

    bool audioLane() const { return lane == MediaKind::audio; }
    // The volume band on the audio lane, the well elsewhere.
    QRectF band() const;
    double xOfFrame(double frame) const;

private:
    void paintCard(const QString& displayName);
    void paintTiles(const QRectF& area, double tileWidth, const std::function<const QImage*(double x)>& imageAt);
};

// Points of a fade curve from its corner to its knee: 12 eased points for smooth, else the knee.
std::vector<QPointF> fadeCurvePoints(Interpolation interpolation, QPointF from, QPointF to);
// The block width of an incoming transition on a card; 0 without one.
double transitionBlockWidth(const Clip& clip, const QRectF& card);

}  // namespace klavora::editor
