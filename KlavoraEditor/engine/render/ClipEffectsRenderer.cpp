#include "KlavoraEditor/engine/render/ClipEffectsRenderer.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/LayerGeometry.h"

#include <cmath>

namespace klavora::editor::render {

using platform::media::AffineTransform;
using platform::media::Size;

RgbaImage applyClipEffects(RgbaImage picture, const std::vector<Effect>& effects, std::int64_t relativeFrame,
                           TileWorkers& workers) {
    const auto& registry = effectRegistry();
    for (const Effect& effect : effects) {
        if (!effect.enabled) continue;
        auto rule = registry.find(effect.type);
        if (rule == registry.end() || rule->second.stage() != EffectStage::source || !rule->second.apply) continue;
        const EffectValues values = effectParameterValues(effect, relativeFrame, rule->second);
        if (rule->second.linearizes()) {
            srgbToLinear(picture, workers);
            picture = rule->second.apply(std::move(picture), values, workers);
            linearToSrgb(picture, workers);
        } else {
            picture = rule->second.apply(std::move(picture), values, workers);
        }
    }
    return picture;
}

FinishSettings finishSettings(const Clip& clip, std::int64_t frame) {
    FinishSettings settings;
    if (!clip.effects) return settings;
    const auto& registry = effectRegistry();
    for (const Effect& effect : *clip.effects) {
        if (!effect.enabled) continue;
        auto rule = registry.find(effect.type);
        if (rule == registry.end() || rule->second.stage() != EffectStage::placed) continue;
        const EffectValues values = effectParameterValues(effect, frame - clip.startFrame, rule->second);
        if (effect.type == "finish.motionBlur") {
            settings.shutter = values.number("shutterAngle") / 360.0;
        } else if (effect.type == "finish.shadow" && values.number("opacity") > 0) {
            settings.shadow = values;
        }
    }
    return settings;
}

int shadowMargin(const FinishSettings& settings, double canvasHeight) {
    if (!settings.shadow) return 0;
    const double k = canvasHeight / 1080.0;
    const double reach = k * std::max(std::fabs(settings.shadow->number("offsetX")),
                                      std::fabs(settings.shadow->number("offsetY"))) +
                         3 * k * settings.shadow->number("blurRadius") * 0.5;
    return static_cast<int>(std::ceil(reach)) + 2;
}

double maxCornerDisplacement(const AffineTransform& m0, const AffineTransform& m1, const PixelRect& rect) {
    const double xs[2] = {double(rect.x), double(rect.right())};
    const double ys[2] = {double(rect.y), double(rect.bottom())};
    double most = 0;
    for (double x : xs) {
        for (double y : ys) {
            const auto a = m0.apply(platform::media::Point{x, y});
            const auto b = m1.apply(platform::media::Point{x, y});
            const double d = std::hypot(a.x - b.x, a.y - b.y);
            if (std::isfinite(d)) most = std::max(most, d);
        }
    }
    return most;
}

int motionBlurSampleCount(double d) {
    if (!(d >= 0.5)) return 0;
    if (d <= 1.5) return 2;
    if (d <= 4.5) return 4;
    if (d <= 10.5) return 8;
    if (d <= 22.5) return 16;
    return 32;
}

std::optional<RgbaImage> motionBlurredImage(const RgbaImage& picture, const RenderLayerPlan& layer, std::int64_t frame,
                                            double shutter, const PlacementFollowUp& followUp, Size canvas,
                                            const PixelRect& bounds, TileWorkers& workers) {
    const Clip& clip = *layer.clip;
    if (!(shutter > 0) || !clipHasTransformAnimation(clip) || picture.empty()) return std::nullopt;
    const double s = std::min(shutter, 1.0);
    const AffineTransform m0 =
        placementMatrix(layer, clipTransformAtPosition(clip, static_cast<double>(frame)), canvas).then(followUp);
    const AffineTransform m1 =
        placementMatrix(layer, clipTransformAtPosition(clip, frame + 0.96875 * s), canvas).then(followUp);
    const int n = motionBlurSampleCount(maxCornerDisplacement(m0, m1, picture.extent()));
    if (n == 0) return std::nullopt;
    // Equal weights: the pairwise halving of a power-of-two sample count is the plain mean.
    std::vector<RgbaImage> samples;
    PixelRect all;
    for (int j = 0; j < n; ++j) {
        const double position = s * j / n + static_cast<double>(frame);
        const AffineTransform m = placementMatrix(layer, clipTransformAtPosition(clip, position), canvas).then(followUp);
        samples.push_back(transformImage(picture, m, bounds, workers));
        all = all.united(samples.back().extent());
    }
    RgbaImage out(all);
    if (out.empty()) return out;
    const float w = 1.0f / static_cast<float>(n);
    workers.forRows(all.y, all.bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = out.row(y);
            for (const RgbaImage& sample : samples) {
                const PixelRect& e = sample.extent();
                if (y < e.y || y >= e.bottom()) continue;
                const float* sp = sample.row(y);
                float* dp = p + static_cast<std::size_t>(e.x - all.x) * 4;
                for (std::size_t i = 0; i < sample.rowFloats(); ++i) dp[i] += sp[i] * w;
            }
        }
    });
    return out;
}

RgbaImage dropShadow(const EffectValues& values, const RgbaImage& placed, double canvasHeight, TileWorkers& workers) {
    const double k = canvasHeight / 1080.0;
    RgbaImage shadow = placed;
    ColorMatrix silhouette;
    silhouette.r = silhouette.g = silhouette.b = {0, 0, 0, 0};
    silhouette.a = {0, 0, 0, static_cast<float>(values.number("opacity") / 100.0)};
    applyColorMatrix(shadow, silhouette, workers);
    const PixelRect far = placed.extent().grown(1 << 20);
    shadow = transformImage(shadow, AffineTransform::translation(k * values.number("offsetX"), k * values.number("offsetY")),
                            far, workers);
    const double r = k * values.number("blurRadius") * 0.5;
    if (r >= 0.25) shadow = gaussianBlur(shadow, r, workers);
    return sourceOver(placed, shadow, workers);
}

std::optional<RgbaImage> finishEffects(const RgbaImage& picture, const RenderLayerPlan& layer, std::int64_t frame,
                                       const FinishSettings& settings, const PlacementFollowUp& followUp, Size canvas,
                                       const PixelRect& bounds, TileWorkers& workers) {
    if (!layer.clip->effects || layer.clip->effects->empty()) return std::nullopt;
    std::optional<RgbaImage> blurred =
        motionBlurredImage(picture, layer, frame, settings.shutter, followUp, canvas, bounds, workers);
    if (!settings.shadow) return blurred;
    RgbaImage shaded = blurred ? std::move(*blurred)
                               : transformImage(picture,
                                                placementMatrix(layer, clipAnimationSample(*layer.clip, frame), canvas)
                                                    .then(followUp),
                                                bounds, workers);
    return dropShadow(*settings.shadow, shaded, canvas.height, workers);
}

}  // namespace klavora::editor::render
