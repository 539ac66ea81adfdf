#pragma once
// A layer's part in a transition between two clips. The movement (push, whip pan, zoom) is a matrix
// the caller folds into the layer's placement, so no part of the picture is lost at the canvas edge;
// what is left (blurs, the wipe, the crop to the canvas) acts on the placed picture.

#include "KlavoraEditor/core/effects/TransitionCatalogue.h"
#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"
#include "platform/media/geometry.h"

#include <map>
#include <string>

namespace klavora::editor::render {

// The movement of the layer's placed picture at `frame`; identity outside the transition.
platform::media::AffineTransform transitionMovement(const RenderLayerPlan& layer, std::int64_t frame,
                                                    platform::media::Size canvas);

// The rest of the role on the placed picture (already moved), ending cropped to the canvas.
RgbaImage applyTransitionRole(RgbaImage placed, const RenderLayerPlan& layer, std::int64_t frame,
                              platform::media::Size canvas, TileWorkers& workers);

}  // namespace klavora::editor::render
