#pragma once
// A clip's shape mask in its source picture's own pixels, so the mask moves with the clip.

#include "KlavoraEditor/core/model/Mask.h"
#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"
#include "platform/media/geometry.h"

#include <optional>

namespace klavora::editor::render {

struct MaskGeometry {
    platform::media::Rect rect;  // source pixels
    double feather = 0;          // pixels
    double cornerRadius = 0;     // pixels
};

std::optional<MaskGeometry> maskGeometry(const Mask& mask, const RenderLayerPlan& layer);
// White-on-transparent mask pictures; empty when none can be made.
RgbaImage featheredRoundedRectangleMask(const platform::media::Rect& r, double cornerRadius, double feather,
                                        TileWorkers& workers);
RgbaImage shapeMask(MaskShape shape, const platform::media::Rect& r, double feather, TileWorkers& workers);
// The masked picture; the picture unchanged whenever no mask picture can be made.
RgbaImage applyMask(const Mask& mask, RgbaImage picture, const RenderLayerPlan& layer, TileWorkers& workers);

}  // namespace klavora::editor::render
