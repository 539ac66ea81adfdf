// The surface's menus hit-tested by its input controller, the one owner of the timeline's hit tests.

#include "KlavoraEditor/ui/timeline/input/SequenceInputController.h"
#include "KlavoraEditor/ui/timeline/menus/TimelineContextMenuCoordinator.h"

#include <QMenu>

namespace klavora::editor {

namespace {

class ControllerHits : public TimelineMenuHitTests {
public:
    explicit ControllerHits(const SequenceInputController& input) : input_(input) {}

    std::optional<ClipHit> clipHit(std::size_t lane, QPointF point, const TimelineMath& geometry) const override {
        auto hit = input_.clipHit(static_cast<int64_t>(lane), point, geometry);
        if (!hit || hit->lane < 0) return std::nullopt;
        return ClipHit{static_cast<std::size_t>(hit->lane), hit->index};
    }
    std::optional<FadeSide> fadeHandleHit(const Clip& clip, QPointF point, QRectF clipRect) const override {
        return input_.fadeHandleHit(clip, clipRect, point);
    }
    std::optional<int64_t> volumeKeyframeHit(const Clip& clip, QPointF point, QRectF clipRect) const override {
        return input_.volumeKeyframeHit(clip, clipRect, point);
    }

private:
    const SequenceInputController& input_;
};

}  // namespace

std::unique_ptr<QMenu> TimelineContextMenuCoordinator::menuAt(const TimelineMath& geometry,
                                                              const SequenceInputController& input, QPointF point) {
    return menuAt(geometry, ControllerHits(input), point);
}

}  // namespace klavora::editor
