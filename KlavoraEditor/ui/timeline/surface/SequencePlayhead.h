#pragma once
// The playhead over the timeline surface: a one-point stem over the whole surface height and a
// small grip at the bottom of the ruler band, at the stage playhead's frame. It follows the
// playhead and the zoom by itself (once per batch of changes) and never repaints the surface.

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QRectF>

#include <cstdint>
#include <optional>

class QWidget;

namespace klavora::editor {

class EditorSession;
class OverlayShape;
class SequenceObservationLoop;
class SequenceSurfacePort;

// The backing scale the surface is shown at: 2 without a window, 1 for an unusable value.
double overlayScaleFactor(const QWidget* view);
// x moved half a point left and put on the device pixel grid of scale `scale`.
double alignedStemX(double x, double scale);
// Where a one-point stem at the frame starts on the surface; none when the numbers are unusable.
std::optional<double> overlayStemX(const SequenceSurfacePort& view, int64_t frame);

class SequencePlayhead {
public:
    SequencePlayhead(SequenceSurfacePort& view, EditorSession& session);
    ~SequencePlayhead();
    SequencePlayhead(const SequencePlayhead&) = delete;
    SequencePlayhead& operator=(const SequencePlayhead&) = delete;

    void refresh();

    QRectF stemFrame() const;
    QRectF gripFrame() const;
    bool isShown() const;
    const std::optional<Appearance>& inkedFor() const { return inkedFor_; }

private:
    void ink();

    SequenceSurfacePort& view_;
    EditorSession& session_;
    OverlayShape* stem_;
    OverlayShape* grip_;
    SequenceObservationLoop* loop_ = nullptr;
    std::optional<Appearance> inkedFor_;
};

}  // namespace klavora::editor
