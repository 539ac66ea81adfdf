#include "KlavoraEditor/engine/render/LayerStackRenderer.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/engine/render/ClipEffectsRenderer.h"
#include "KlavoraEditor/engine/render/ClipMaskRenderer.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/LayerGeometry.h"
#include "KlavoraEditor/engine/render/TransitionRoleRenderer.h"

#include <atomic>
#include <cmath>

namespace klavora::editor::render {

using platform::media::Size;

namespace {

PixelRect canvasRect(Size canvas) {
    return {0, 0, static_cast<int>(std::lround(canvas.width)), static_cast<int>(std::lround(canvas.height))};
}

// Layers whose look is opacity, crop, placement, a blend mode and at most a moving transition.
bool drawsDirectly(const RenderLayerPlan& layer, std::int64_t frame) {
    const Clip& clip = *layer.clip;
    if (clip.effects && !clip.effects->empty()) return false;
    if (clip.mask && clip.mask->strength > 0) return false;
    if (!layer.transitionRole) return true;
    const Transition& t = layer.transitionRole->transition;
    const bool inside = frame >= clip.startFrame && frame < clip.startFrame + t.durationFrames;
    if (!inside) return true;
    switch (t.kind) {
    case TransitionKind::crossDissolve:
    case TransitionKind::dipToBlack:
    case TransitionKind::dipToWhite:
    case TransitionKind::push: return true;
    default: return false;
    }
}

bool covers(const Clip& clip, std::int64_t frame) {
    return clip.startFrame <= frame && frame < clip.startFrame + clip.durationFrames;
}

void noteTitlesMissing() {
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true))
        EditorLog::write(EditorLog::Level::info, "render", "title layers are left out: title drawing is not built yet");
}

platform::media::AffineTransform directPlacement(const RenderLayerPlan& layer, std::int64_t frame, Size canvas) {
    return placementMatrix(layer, clipAnimationSample(*layer.clip, frame), canvas).then(transitionMovement(layer, frame, canvas));
}

}  // namespace

RgbaImage blackCanvas(Size canvas) { return solidColor({0, 0, 0, 1}, canvasRect(canvas)); }

std::optional<std::int32_t> unchangedSourceTrack(const std::vector<RenderLayerPlan>& layers, std::int64_t frame,
                                                 Size canvas) {
    if (layers.size() != 1 || !layers.front().clip) return std::nullopt;
    const RenderLayerPlan& layer = layers.front();
    const Clip& clip = *layer.clip;
    const auto* track = std::get_if<RenderLayerPlan::TrackSource>(&layer.source);
    if (!track || !drawsDirectly(layer, frame) || clip.blendMode.value_or(BlendMode::normal) != BlendMode::normal ||
        !(layerOpacity(clip, frame) >= 1) || layerCropRect(layer, frame))
        return std::nullopt;
    const auto placement = placementMatrix(layer, clipAnimationSample(clip, frame), canvas)
                               .then(transitionMovement(layer, frame, canvas));
    if (placement != platform::media::AffineTransform::identity()) return std::nullopt;
    return track->trackID;
}

RgbaImage LayerStackRenderer::composeLayers(const std::vector<RenderLayerPlan>& layers, RgbaImage base,
                                            std::int64_t frame, bool activeOnly, const SourceFrameLookup& sourceFrame,
                                            Size canvas) {
    for (const RenderLayerPlan& layer : layers) {
        if (!layer.clip) continue;
        if (activeOnly && !covers(*layer.clip, frame)) continue;
        drawLayer(layer, base, frame, sourceFrame, canvas);
    }
    return base;
}

std::optional<LayerStackRenderer::DirectDraws> LayerStackRenderer::directDraws(const std::vector<RenderLayerPlan>& layers,
                                                                              std::int64_t frame,
                                                                              const SourceFrameLookup& sourceFrame,
                                                                              Size canvas) const {
    DirectDraws out;
    // Left out as drawLayer leaves them out: no clip, no opacity, no picture, nothing kept by the crop.
    for (const RenderLayerPlan& layer : layers) {
        if (!layer.clip) continue;
        const auto* track = std::get_if<RenderLayerPlan::TrackSource>(&layer.source);
        if (!track) return std::nullopt;
        const Clip& clip = *layer.clip;
        const double rawAlpha = layerOpacity(clip, frame);
        if (!(rawAlpha > 0)) continue;
        auto source = sourceFrame ? sourceFrame(track->trackID) : nullptr;
        if (!source) continue;
        const PixelRect whole{0, 0, source->width, source->height};
        const auto crop = layerCropRect(layer, frame);
        const PixelRect kept = crop ? pixelRectOf(*crop).intersected(whole) : whole;
        if (kept.empty()) continue;
        if (!drawsDirectly(layer, frame)) return std::nullopt;
        auto draw = AxisAlignedDraw::prepare(canvasRect(canvas), *source, kept, directPlacement(layer, frame, canvas),
                                             static_cast<float>(std::min(rawAlpha, 1.0)),
                                             clip.blendMode.value_or(BlendMode::normal));
        if (!draw) return std::nullopt;
        if (draw->drawsNothing()) continue;
        out.sources.push_back(std::move(source));
        out.draws.push_back(std::move(*draw));
    }
    return out;
}

RgbaImage LayerStackRenderer::placeAndFinish(RgbaImage picture, const RenderLayerPlan& layer, std::int64_t frame,
                                             Size canvas) {
    const Clip& clip = *layer.clip;
    if (layer.clip->effects && !layer.clip->effects->empty())
        picture = applyClipEffects(std::move(picture), *clip.effects, frame - clip.startFrame, workers_);
    if (clip.mask && clip.mask->strength > 0) picture = applyMask(*clip.mask, std::move(picture), layer, workers_);
    const FinishSettings finish = finishSettings(clip, frame);
    const PixelRect bounds = canvasRect(canvas).grown(shadowMargin(finish, canvas.height));
    const auto movement = transitionMovement(layer, frame, canvas);
    std::optional<RgbaImage> finished =
        finishEffects(picture, layer, frame, finish, movement, canvas, bounds, workers_);
    RgbaImage placed = finished ? std::move(*finished)
                                : transformImage(picture,
                                                 placementMatrix(layer, clipAnimationSample(clip, frame), canvas)
                                                     .then(movement),
                                                 bounds, workers_);
    return applyTransitionRole(std::move(placed), layer, frame, canvas, workers_);
}

void LayerStackRenderer::drawLayer(const RenderLayerPlan& layer, RgbaImage& accumulated, std::int64_t frame,
                                   const SourceFrameLookup& sourceFrame, Size canvas) {
    const Clip& clip = *layer.clip;
    const auto* solid = std::get_if<RenderLayerPlan::SolidColorSource>(&layer.source);
    if (solid && !clip.solidColorHex) {
        // A plain canvas fill: nothing of the clip's look applies.
        compositeOver(accumulated,
                      solidColor({float(solid->red), float(solid->green), float(solid->blue), 1}, canvasRect(canvas)),
                      workers_);
        return;
    }
    const BlendMode mode = clip.blendMode.value_or(BlendMode::normal);
    const bool filter = mode != BlendMode::normal;
    const double rawAlpha = layerOpacity(clip, frame);
    if (!(rawAlpha > 0)) return;
    const double alpha = std::min(rawAlpha, 1.0);

    RgbaImage picture;
    if (const auto* track = std::get_if<RenderLayerPlan::TrackSource>(&layer.source)) {
        const auto source = sourceFrame ? sourceFrame(track->trackID) : nullptr;
        if (!source) return;
        const PixelRect whole{0, 0, source->width, source->height};
        const auto crop = layerCropRect(layer, frame);
        const PixelRect kept = crop ? pixelRectOf(*crop).intersected(whole) : whole;
        if (kept.empty()) return;
        if (drawsDirectly(layer, frame)) {
            // Nothing between crop and blend needs the picture on its own: draw it straight on.
            drawFrame(accumulated, *source, kept, directPlacement(layer, frame, canvas), static_cast<float>(alpha),
                      mode, workers_);
            return;
        }
        picture = cropImage(imageFromFrame(*source, workers_), kept);
    } else if (solid) {
        const Size nat = layer.natSize;
        if (!(nat.width > 0) || !(nat.height > 0)) return;
        picture = solidColor({float(solid->red), float(solid->green), float(solid->blue), 1},
                             PixelRect{0, 0, static_cast<int>(std::lround(nat.width)),
                                       static_cast<int>(std::lround(nat.height))});
    } else if (const auto* group = std::get_if<RenderLayerPlan::GroupSource>(&layer.source)) {
        if (!(group->canvas.width >= 1) || !(group->canvas.height >= 1)) return;
        picture = composeLayers(group->children, blackCanvas(group->canvas), frame, true, sourceFrame, group->canvas);
    } else {
        if (!titles_) {
            noteTitlesMissing();
            return;
        }
        auto title = titles_->titleFrameImage(clip, frame, static_cast<int>(canvas.width),
                                              static_cast<int>(canvas.height));
        if (!title) return;
        picture = std::move(*title);
        if (clip.effects && !clip.effects->empty())
            picture = applyClipEffects(std::move(picture), *clip.effects, frame - clip.startFrame, workers_);
        if (!filter && alpha < 1) multiplyAlpha(picture, static_cast<float>(alpha), workers_);
        if (filter) {
            RgbaImage blended = cropImage(blendImages(mode, picture, accumulated, workers_), accumulated.extent());
            accumulated = alpha < 1 ? cropImage(dissolve(accumulated, blended, alpha, workers_), accumulated.extent())
                                    : std::move(blended);
        } else {
            compositeOver(accumulated, picture, workers_);
        }
        return;
    }
    if (picture.empty()) return;

    if (!std::holds_alternative<RenderLayerPlan::TrackSource>(layer.source))
        if (const auto crop = layerCropRect(layer, frame)) picture = cropImage(picture, pixelRectOf(*crop));
    if (picture.empty()) return;
    RgbaImage placed = placeAndFinish(std::move(picture), layer, frame, canvas);

    if (filter) {
        // The blend itself sees the whole picture; the layer's opacity fades between before and after.
        RgbaImage blended = cropImage(blendImages(mode, placed, accumulated, workers_), accumulated.extent());
        accumulated = alpha < 1 ? cropImage(dissolve(accumulated, blended, alpha, workers_), accumulated.extent())
                                : std::move(blended);
        return;
    }
    if (alpha < 1) multiplyAlpha(placed, static_cast<float>(alpha), workers_);
    compositeOver(accumulated, placed, workers_);
}

}  // namespace klavora::editor::render
