#pragma once
// Draws one frame of a layer list, bottom first, onto a base picture: for each layer its opacity,
// picture (track frame, colour matte, nested stack or title), crop, effects, mask, placement, finish,
// transition role and blend. Nothing here fails: a layer that cannot be drawn is left out.

#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"
#include "KlavoraEditor/engine/render/TileWorkers.h"
#include "KlavoraEditor/engine/render/TitleRasterizer.h"
#include "platform/media/geometry.h"
#include "platform/media/video_composition.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace klavora::editor::render {

// The source frame of a composition track at the frame being drawn; null when there is none.
using SourceFrameLookup = std::function<std::shared_ptr<const platform::media::VideoFrame>(std::int32_t trackID)>;

class LayerStackRenderer {
public:
    explicit LayerStackRenderer(TileWorkers& workers, TitleRasterizer* titles = nullptr)
        : workers_(workers), titles_(titles) {}

    RgbaImage composeLayers(const std::vector<RenderLayerPlan>& layers, RgbaImage base, std::int64_t frame,
                            bool activeOnly, const SourceFrameLookup& sourceFrame, platform::media::Size canvas);

    // Layers that all draw their track's picture straight onto the canvas without rotation (see
    // drawFrame), prepared for drawing band by band in order; none when any layer needs more.
    struct DirectDraws {
        std::vector<std::shared_ptr<const platform::media::VideoFrame>> sources;  // kept alive for `draws`
        std::vector<AxisAlignedDraw> draws;
    };
    std::optional<DirectDraws> directDraws(const std::vector<RenderLayerPlan>& layers, std::int64_t frame,
                                           const SourceFrameLookup& sourceFrame, platform::media::Size canvas) const;

private:
    void drawLayer(const RenderLayerPlan& layer, RgbaImage& accumulated, std::int64_t frame,
                   const SourceFrameLookup& sourceFrame, platform::media::Size canvas);
    RgbaImage placeAndFinish(RgbaImage picture, const RenderLayerPlan& layer, std::int64_t frame,
                             platform::media::Size canvas);

    TileWorkers& workers_;
    TitleRasterizer* titles_;
};

// An opaque black picture of the canvas.
RgbaImage blackCanvas(platform::media::Size canvas);

// The track of the one layer of `layers` when it shows its source picture as it is at `frame`: a
// normal blend at full opacity, no crop, effects, mask or moving transition, and an exact identity
// placement. Drawn over black, a canvas-sized opaque source picture comes out unchanged.
std::optional<std::int32_t> unchangedSourceTrack(const std::vector<RenderLayerPlan>& layers, std::int64_t frame,
                                                 platform::media::Size canvas);

}  // namespace klavora::editor::render
