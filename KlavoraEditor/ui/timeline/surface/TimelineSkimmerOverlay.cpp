#include "KlavoraEditor/ui/timeline/surface/TimelineSkimmerOverlay.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/surface/OverlayShape.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceObservationLoop.h"
#include "KlavoraEditor/ui/timeline/surface/SequencePlayhead.h"

#include <QWidget>

#include <algorithm>

namespace klavora::editor {

TimelineSkimmerOverlay::TimelineSkimmerOverlay(SequenceSurfacePort& view, EditorSession& session)
    : view_(view), session_(session) {
    halo_ = new OverlayShape(view.surfaceWidget());
    stem_ = new OverlayShape(view.surfaceWidget());
    halo_->hide();
    stem_->hide();
    // Playback takes over the picture: the skimmer goes until the pointer sets a frame again.
    loop_ = new SequenceObservationLoop({{&session.observation, {"isPlaying"}}}, session.lifetime(),
                                        [this] {
                                            if (session_.isPlaying() && frame_) setFrame(std::nullopt);
                                        },
                                        view.surfaceWidget());
}

void TimelineSkimmerOverlay::setFrame(std::optional<int64_t> frame) {
    frame_ = frame;
    refresh();
}

void TimelineSkimmerOverlay::ink() {
    const Appearance now = EditorAppearance::current();
    if (inkedFor_ == now) return;
    inkedFor_ = now;
    stem_->setColor(EditorPalette::contrastInk(now));
    halo_->setColor(EditorPalette::withAlpha(EditorPalette::canvas(now), 0.7));
}

void TimelineSkimmerOverlay::hide() {
    halo_->hide();
    stem_->hide();
}

void TimelineSkimmerOverlay::refresh() {
    ink();
    if (!frame_) return hide();
    const auto stemX = overlayStemX(view_, *frame_);
    if (!stemX) return hide();
    const double height = std::max(view_.bounds().height(), 0.0);
    stem_->setFrame({*stemX, 0, 1, height});
    halo_->setFrame({*stemX - 1, 0, 3, height});
    halo_->show();
    stem_->show();
}

QRectF TimelineSkimmerOverlay::stemFrame() const { return stem_->frame(); }
QRectF TimelineSkimmerOverlay::haloFrame() const { return halo_->frame(); }
bool TimelineSkimmerOverlay::isShown() const { return !stem_->isHidden() && !halo_->isHidden(); }

}  // namespace klavora::editor
