#pragma once
// Draws a text clip at a frame onto a canvas (premultiplied, placed by the rasteriser itself).
// The renderer takes one when the program has a text engine; without one, text layers are left out.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/engine/render/RgbaImage.h"

#include <optional>

namespace klavora::editor::render {

class TitleRasterizer {
public:
    virtual ~TitleRasterizer() = default;
    virtual std::optional<RgbaImage> titleFrameImage(const Clip& clip, std::int64_t frame, int canvasWidth,
                                                     int canvasHeight) = 0;
};

}  // namespace klavora::editor::render
