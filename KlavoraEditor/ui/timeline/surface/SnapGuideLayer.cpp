#include "KlavoraEditor/ui/timeline/surface/SnapGuideLayer.h"

#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"
#include "KlavoraEditor/ui/timeline/surface/OverlayShape.h"

#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace klavora::editor {

SnapGuideLayer::SnapGuideLayer(SequenceSurfacePort& view) : view_(view) {
    halo_ = new OverlayShape(view.surfaceWidget());
    stem_ = new OverlayShape(view.surfaceWidget());
    anchor_ = new OverlayShape(view.surfaceWidget());
    for (OverlayShape* shape : {halo_, stem_, anchor_}) shape->hide();
}

void SnapGuideLayer::setLocalX(std::optional<double> x) {
    if (x == localX_) return;
    localX_ = x;
    update();
}

void SnapGuideLayer::setExternalX(std::optional<double> x) {
    if (x == externalX_) return;
    externalX_ = x;
    update();
}

void SnapGuideLayer::update() {
    const QRectF visible = view_.visibleRect();
    const bool local = localX_.has_value();
    const std::optional<double> x = local ? localX_ : externalX_;
    if (visible.isEmpty() || !std::isfinite(visible.width()) || !std::isfinite(visible.height()) || !x ||
        !std::isfinite(*x)) {
        for (OverlayShape* shape : {halo_, stem_, anchor_}) shape->hide();
        return;
    }
    const double a = visible.top() + std::min(visible.height(), std::max(0.0, view_.geometry().rulerBandHeight));
    QPainterPath line;
    line.moveTo(*x, a + 7);
    line.lineTo(*x, visible.bottom());
    QPainterPath marker;
    marker.moveTo(*x - 5, a);
    marker.lineTo(*x + 5, a);
    marker.lineTo(*x + 2, a + 4);
    marker.lineTo(*x, a + 7);
    marker.lineTo(*x - 2, a + 4);
    marker.closeSubpath();
    const QColor accent = EditorPalette::violet();
    const QColor strong = EditorPalette::withAlpha(accent, local ? 0.92 : 0.68);
    halo_->setPath(line, Qt::transparent, EditorPalette::withAlpha(accent, local ? 0.13 : 0.08), 5);
    stem_->setPath(line, Qt::transparent, strong, 1.5);
    anchor_->setPath(marker, local ? strong : EditorPalette::withAlpha(panelBackgroundColor(), 0.88), strong, 1.25);
    for (OverlayShape* shape : {halo_, stem_, anchor_}) shape->show();
}

bool SnapGuideLayer::isShown() const { return !stem_->isHidden(); }
QRectF SnapGuideLayer::stemBounds() const { return stem_->frame(); }

}  // namespace klavora::editor
