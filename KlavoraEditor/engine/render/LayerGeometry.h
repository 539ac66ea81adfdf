#pragma once
// Per-frame geometry of a layer: its opacity, the crop of its source picture and the matrix that
// carries the source picture onto the canvas. Source pictures and the canvas both use a top-left
// origin with y down, so no flips are needed between them.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "platform/media/geometry.h"

#include <optional>

namespace klavora::editor::render {

// The clip's opacity at `frame`: keyed or static opacity, then (unless audio) fades and the incoming
// transition. Not clamped.
double layerOpacity(const Clip& clip, std::int64_t frame);

// The kept rectangle of the source picture at `frame` in source pixels; none when the crop is empty
// (nothing cut). Never thinner than one displayed pixel.
std::optional<platform::media::Rect> layerCropRect(const RenderLayerPlan& layer, std::int64_t frame);

// The clip's transform at a fractional timeline frame (keys sampled between frames).
Transform clipTransformAtPosition(const Clip& clip, double frame);

// Source pixels to canvas: the layer's preferred transform, then the clip placement of `transform`.
platform::media::AffineTransform placementMatrix(const RenderLayerPlan& layer, const Transform& transform,
                                                 platform::media::Size canvas);

}  // namespace klavora::editor::render
