// Clip source size and canvas fit: the pixel size of what a clip shows, its shape relative to the
// canvas, and the transform that fits a picture into a canvas without distortion.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

std::optional<EditorSession::PixelSize> EditorSession::assetSourceSize(const Clip& clip) const {
    if (clip.solidColorHex && clip.solidColorWidth && clip.solidColorHeight && *clip.solidColorWidth > 0 &&
        *clip.solidColorHeight > 0)
        return PixelSize{*clip.solidColorWidth, *clip.solidColorHeight};
    if (auto asset = mediaAssetsById().find(clip.mediaRef); asset != mediaAssetsById().end()) {
        const auto& a = *asset->second;
        if (a.sourceWidth && a.sourceHeight && *a.sourceWidth > 0 && *a.sourceHeight > 0)
            return PixelSize{*a.sourceWidth, *a.sourceHeight};
    }
    if (clip.sourceClipType == MediaKind::sequence) {
        for (const Timeline& timeline : timelines) {
            if (timeline.id == clip.mediaRef && timeline.width > 0 && timeline.height > 0)
                return PixelSize{timeline.width, timeline.height};
        }
    }
    return std::nullopt;
}

std::optional<double> EditorSession::clipAspectRelativeToCanvas(const Clip& clip) const {
    const auto size = assetSourceSize(clip);
    const Timeline& canvas = activeTimeline();
    if (!size || size->width < 1 || size->height < 1 || canvas.width < 1 || canvas.height < 1) return std::nullopt;
    return (static_cast<double>(size->width) / static_cast<double>(size->height)) /
           (static_cast<double>(canvas.width) / static_cast<double>(canvas.height));
}

Transform EditorSession::fittedTransform(int64_t sourceWidth, int64_t sourceHeight, int64_t canvasWidth,
                                         int64_t canvasHeight) {
    Transform fitted;
    if (sourceWidth < 1 || sourceHeight < 1 || canvasWidth < 1 || canvasHeight < 1) return fitted;
    const double canvasAspect = static_cast<double>(canvasWidth) / static_cast<double>(canvasHeight);
    const double ratio = (static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight)) / canvasAspect;
    if (std::fabs(canvasAspect - canvasAspect * ratio) < 0.015) return fitted;
    if (ratio > 1) {
        fitted.height = 1 / ratio;
    } else {
        fitted.width = ratio;
    }
    return fitted;
}

Transform EditorSession::fittedTransform(const LibraryAsset& asset, int64_t canvasWidth, int64_t canvasHeight) {
    if (!asset.sourceWidth || !asset.sourceHeight) return Transform{};
    return fittedTransform(*asset.sourceWidth, *asset.sourceHeight, canvasWidth, canvasHeight);
}

} // namespace klavora::editor
