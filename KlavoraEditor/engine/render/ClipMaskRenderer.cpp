#include "KlavoraEditor/engine/render/ClipMaskRenderer.h"

#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

using platform::media::AffineTransform;
using platform::media::Rect;

namespace {

double halfShorter(const Rect& r) { return std::min(r.width, r.height) / 2; }

}  // namespace

std::optional<MaskGeometry> maskGeometry(const Mask& mask, const RenderLayerPlan& layer) {
    const double nw = layer.natSize.width;
    const double nh = layer.natSize.height;
    const Rect displayed{(mask.centerX - mask.width / 2) * nw, (mask.centerY - mask.height / 2) * nh,
                         std::max(mask.width * nw, 1.0), std::max(mask.height * nh, 1.0)};
    const auto inverse = inverted(layer.preferredTransform);
    const Rect r = inverse ? inverse->apply(displayed) : displayed;
    if (!(r.width > 0) || !(r.height > 0) || !std::isfinite(r.x) || !std::isfinite(r.y)) return std::nullopt;
    const double m = halfShorter(r);
    return MaskGeometry{r, mask.feather < 0 ? 0.0 : mask.feather * m, m * std::clamp(mask.cornerRadius, 0.0, 1.0)};
}

RgbaImage featheredRoundedRectangleMask(const Rect& r, double cornerRadius, double feather, TileWorkers& workers) {
    const double soft = std::min(halfShorter(r), feather);
    if (soft > 0.5) {
        const double g = soft / 2;
        const Rect inset{r.x + g, r.y + g, r.width - 2 * g, r.height - 2 * g};
        RgbaImage core = roundedRectangleMask(inset, std::max(cornerRadius - g, 0.0));
        if (core.empty()) return {};
        return cropImage(gaussianBlur(core, soft / 5, workers), pixelRectAround(r));
    }
    return roundedRectangleMask(r, cornerRadius);
}

RgbaImage shapeMask(MaskShape shape, const Rect& r, double feather, TileWorkers& workers) {
    if (shape == MaskShape::ellipse) {
        const double rho = halfShorter(r);
        if (rho <= 0) return {};
        const double inner = std::max(rho - feather, 0.0);
        const double outer = std::max(rho, inner + 0.001);
        return radialGradientMask({r.x + r.width / 2, r.y + r.height / 2}, inner, outer, r.width / 2 / rho,
                                  r.height / 2 / rho, r);
    }
    RgbaImage white = roundedRectangleMask(r, 0);
    if (feather > 0.5)
        return cropImage(gaussianBlur(white, feather / 2, workers),
                         pixelRectAround(Rect{r.x - feather, r.y - feather, r.width + 2 * feather,
                                              r.height + 2 * feather}));
    return white;
}

RgbaImage applyMask(const Mask& mask, RgbaImage picture, const RenderLayerPlan& layer, TileWorkers& workers) {
    const PixelRect extent = picture.extent();
    if (extent.empty()) return picture;
    const auto geometry = maskGeometry(mask, layer);
    if (!geometry) return picture;
    RgbaImage m;
    if (mask.shape == MaskShape::rectangle && mask.cornerRadius > 0)
        m = featheredRoundedRectangleMask(geometry->rect, geometry->cornerRadius, geometry->feather, workers);
    if (m.empty()) m = shapeMask(mask.shape, geometry->rect, geometry->feather, workers);
    if (m.empty()) return picture;
    const RgbaImage clear(extent);
    RgbaImage kept = mask.inverted ? blendWithMask(clear, picture, m, extent, workers)
                                   : blendWithMask(picture, clear, m, extent, workers);
    // A weaker mask mixes the masked and the unmasked picture, so what the mask keeps stays whole.
    if (mask.strength < 1) return cropImage(dissolve(picture, kept, mask.strength, workers), extent);
    return kept;
}

}  // namespace klavora::editor::render
