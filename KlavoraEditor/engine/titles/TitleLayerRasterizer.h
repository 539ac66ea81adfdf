#pragma once
// The compositor's text engine: a text clip's frame drawn by the title frame rasteriser and handed
// over as a premultiplied picture of the canvas.

#include "KlavoraEditor/engine/render/TitleRasterizer.h"

#include <memory>

namespace klavora::editor::titles {

class TitleLayerRasterizer : public render::TitleRasterizer {
public:
    std::optional<render::RgbaImage> titleFrameImage(const Clip& clip, std::int64_t frame, int canvasWidth,
                                                     int canvasHeight) override;
};

// The text engine every compositor of the running editor draws titles with.
std::shared_ptr<render::TitleRasterizer> makeTitleRasterizer();

} // namespace klavora::editor::titles
