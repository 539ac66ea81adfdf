#include "KlavoraEditor/engine/render/LayerGeometry.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/core/model/KeyframeSampling.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

using platform::media::AffineTransform;
using platform::media::Rect;

double layerOpacity(const Clip& clip, std::int64_t frame) { return clipOpacityAt(clip, frame); }

std::optional<Rect> layerCropRect(const RenderLayerPlan& layer, std::int64_t frame) {
    const Clip& clip = *layer.clip;
    Crop crop = clip.crop;
    if (clip.cropTrack) crop = sampleKeyframedQuad(frame - clip.startFrame, *clip.cropTrack, clip.crop);
    if (crop.isIdentity()) return std::nullopt;
    const double nw = layer.natSize.width;
    const double nh = layer.natSize.height;
    const Rect displayed{crop.left * nw, crop.top * nh, std::max(nw * std::max(1 - crop.left - crop.right, 0.0), 1.0),
                         std::max(nh * std::max(1 - crop.top - crop.bottom, 0.0), 1.0)};
    const auto inverse = inverted(layer.preferredTransform);
    return inverse ? inverse->apply(displayed) : displayed;
}

Transform clipTransformAtPosition(const Clip& clip, double frame) { return clipAnimationSampleAtTime(clip, frame); }

AffineTransform placementMatrix(const RenderLayerPlan& layer, const Transform& transform, platform::media::Size canvas) {
    return layer.preferredTransform.then(TimelineComposer::canvasTransform(transform, layer.natSize, canvas));
}

}  // namespace klavora::editor::render
