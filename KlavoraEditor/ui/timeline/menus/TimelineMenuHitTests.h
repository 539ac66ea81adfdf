#pragma once
// What the context menus ask of the surface's hit tests to find what a secondary click fell on.
// The input controller owns those hit tests; the menus see them through this interface so that a
// menu can be built for a point without the controller's gesture state.

#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/ui/timeline/geometry/TimelineMath.h"

#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace klavora::editor {

struct Clip;

class TimelineMenuHitTests {
public:
    struct ClipHit {
        std::size_t trackIndex = 0;
        std::size_t clipIndex = 0;
    };
    virtual ~TimelineMenuHitTests() = default;
    // The clip of that lane under the point; none for a folded (attached) audio clip.
    virtual std::optional<ClipHit> clipHit(std::size_t lane, QPointF point, const TimelineMath& geometry) const = 0;
    // Left for the fade-in handle, right for the fade-out handle.
    virtual std::optional<FadeSide> fadeHandleHit(const Clip& clip, QPointF point, QRectF clipRect) const = 0;
    // The timeline frame of the audio clip's volume keyframe under the point.
    virtual std::optional<int64_t> volumeKeyframeHit(const Clip& clip, QPointF point, QRectF clipRect) const = 0;
};

}  // namespace klavora::editor
