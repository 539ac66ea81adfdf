#pragma once
// The vertical guide at the frame a gesture or a drop has snapped to: a soft halo, a thin stem and
// a small marker hanging from the ruler band. The surface's own gestures write the local x, drops
// from outside the external x (drawn fainter, with a hollow marker); the local one wins.

#include <QRectF>

#include <optional>

namespace klavora::editor {

class OverlayShape;
class SequenceSurfacePort;

class SnapGuideLayer {
public:
    explicit SnapGuideLayer(SequenceSurfacePort& view);
    SnapGuideLayer(const SnapGuideLayer&) = delete;
    SnapGuideLayer& operator=(const SnapGuideLayer&) = delete;

    // x in surface coordinates; the guide is redrawn only when the value changed.
    void setLocalX(std::optional<double> x);
    void setExternalX(std::optional<double> x);
    const std::optional<double>& localX() const { return localX_; }
    const std::optional<double>& externalX() const { return externalX_; }
    // Places the guide again (after scrolling or a change of appearance).
    void update();

    bool isShown() const;
    QRectF stemBounds() const;

private:
    SequenceSurfacePort& view_;
    OverlayShape* halo_;
    OverlayShape* stem_;
    OverlayShape* anchor_;
    std::optional<double> localX_;
    std::optional<double> externalX_;
};

}  // namespace klavora::editor
