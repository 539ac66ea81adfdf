#include "KlavoraEditor/engine/titles/TitleLayerRasterizer.h"

#include "KlavoraEditor/engine/titles/TitleFrameRasterizer.h"

namespace klavora::editor::titles {

std::optional<render::RgbaImage> TitleLayerRasterizer::titleFrameImage(const Clip& clip, std::int64_t frame,
                                                                       int canvasWidth, int canvasHeight) {
    const auto image = TitleFrameRasterizer::render(clip, frame, canvasWidth, canvasHeight);
    if (!image) return std::nullopt;
    const auto surface = TitleFrameRasterizer::flatten(*image, canvasWidth, canvasHeight);
    if (!surface) return std::nullopt;
    return toRgbaImage(surface->get());
}

std::shared_ptr<render::TitleRasterizer> makeTitleRasterizer() { return std::make_shared<TitleLayerRasterizer>(); }

} // namespace klavora::editor::titles
