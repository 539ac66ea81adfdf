#include "KlavoraEditor/ui/timeline/surface/SequencePlayhead.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/surface/OverlayShape.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceObservationLoop.h"

#include <QWidget>
#include <QWindow>

#include <cmath>

namespace klavora::editor {

double overlayScaleFactor(const QWidget* view) {
    const QWidget* top = view ? view->window() : nullptr;
    const double scale = top && top->windowHandle() ? top->devicePixelRatioF() : 2.0;
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

double alignedStemX(double x, double scale) {
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    return std::round(s * (x - 0.5)) / s;
}

std::optional<double> overlayStemX(const SequenceSurfacePort& view, int64_t frame) {
    const double x = view.geometry().xForFrame(frame);
    if (!std::isfinite(x) || !std::isfinite(view.visibleRect().top()) || !std::isfinite(view.bounds().height()))
        return std::nullopt;
    return alignedStemX(x, overlayScaleFactor(view.surfaceWidget()));
}

SequencePlayhead::SequencePlayhead(SequenceSurfacePort& view, EditorSession& session)
    : view_(view), session_(session) {
    stem_ = new OverlayShape(view.surfaceWidget());
    grip_ = new OverlayShape(view.surfaceWidget());
    stem_->show();
    grip_->show();
    loop_ = new SequenceObservationLoop(
        {{&session.playheadObservation, {"timelineFrame"}}, {&session.observation, {"zoomScale"}}},
        session.lifetime(), [this] { refresh(); }, view.surfaceWidget());
}

SequencePlayhead::~SequencePlayhead() = default;

void SequencePlayhead::ink() {
    const Appearance now = EditorAppearance::current();
    if (inkedFor_ == now) return;
    inkedFor_ = now;
    stem_->setColor(EditorPalette::violet(now));
    grip_->setColor(EditorPalette::violet(now));
}

void SequencePlayhead::refresh() {
    ink();
    const auto stemX = overlayStemX(view_, session_.playheadState().timelineFrame);
    if (!stemX) {
        stem_->hide();
        grip_->hide();
        return;
    }
    stem_->setFrame({*stemX, 0, 1, std::max(view_.bounds().height(), 0.0)});
    grip_->setFrame({*stemX - 4, view_.visibleRect().top() + view_.geometry().rulerBandHeight - 7, 9, 7}, 2);
    stem_->show();
    grip_->show();
}

QRectF SequencePlayhead::stemFrame() const { return stem_->frame(); }
QRectF SequencePlayhead::gripFrame() const { return grip_->frame(); }
bool SequencePlayhead::isShown() const { return !stem_->isHidden() && !grip_->isHidden(); }

}  // namespace klavora::editor
