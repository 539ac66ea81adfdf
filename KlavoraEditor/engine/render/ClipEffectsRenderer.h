#pragma once
// A clip's effects at their two moments: source-stage rules on the picture in its own pixels, and the
// finish (movement blur, drop shadow) when the picture is placed on the canvas.

#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "KlavoraEditor/engine/render/EffectRegistry.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"
#include "platform/media/geometry.h"

#include <functional>
#include <optional>
#include <vector>

namespace klavora::editor::render {

RgbaImage applyClipEffects(RgbaImage picture, const std::vector<Effect>& effects, std::int64_t relativeFrame,
                           TileWorkers& workers);

// How far the layer's placed picture is carried on after placement (a transition's movement).
using PlacementFollowUp = platform::media::AffineTransform;

struct FinishSettings {
    double shutter = 0;                  // fraction of a frame; 0 for no movement blur
    std::optional<EffectValues> shadow;  // the drop shadow, when one is drawn
};
FinishSettings finishSettings(const Clip& clip, std::int64_t frame);
// Canvas pixels a drop shadow can pull in from beyond the canvas.
int shadowMargin(const FinishSettings& settings, double canvasHeight);

// The placed picture with movement blur and drop shadow; none when the clip has neither (the caller
// places the picture itself).
std::optional<RgbaImage> finishEffects(const RgbaImage& picture, const RenderLayerPlan& layer, std::int64_t frame,
                                       const FinishSettings& settings, const PlacementFollowUp& followUp,
                                       platform::media::Size canvas, const PixelRect& bounds, TileWorkers& workers);

// The placed, movement-blurred picture; none when the clip does not move enough or has no motion keys.
std::optional<RgbaImage> motionBlurredImage(const RgbaImage& picture, const RenderLayerPlan& layer, std::int64_t frame,
                                            double shutter, const PlacementFollowUp& followUp,
                                            platform::media::Size canvas, const PixelRect& bounds,
                                            TileWorkers& workers);
// The number of samples a corner movement of `displacement` pixels takes (0: no blur).
int motionBlurSampleCount(double displacement);
// The placed picture over its shadow.
RgbaImage dropShadow(const EffectValues& values, const RgbaImage& placed, double canvasHeight, TileWorkers& workers);
double maxCornerDisplacement(const platform::media::AffineTransform& m0, const platform::media::AffineTransform& m1,
                             const PixelRect& rect);

}  // namespace klavora::editor::render
