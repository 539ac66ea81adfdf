#pragma once
// The frame compositor's instruction: the layers to draw over one time range, bottom first.

#include "KlavoraEditor/engine/composer/RenderLayerPlan.h"
#include "platform/media/video_composition.h"

#include <cstdint>
#include <vector>

namespace klavora::editor {

class FrameRecipe : public platform::media::VideoCompositionInstruction {
public:
    FrameRecipe(platform::media::MediaTimeRange timeRange, std::vector<RenderLayerPlan> layers, std::int64_t fps,
                platform::media::Size pixelSize);

    std::vector<RenderLayerPlan> layers;
    std::int64_t fps = 0;
    platform::media::Size pixelSize;
};

}  // namespace klavora::editor
