#include "KlavoraEditor/engine/render/TransitionRoleRenderer.h"

#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>
#include <numbers>

namespace klavora::editor::render {

using platform::media::AffineTransform;
using platform::media::Size;

namespace {

struct Progress {
    bool active = false;
    double s = 0;      // 0 ... 1 through the transition
    double q = 0;      // how far from rest the layer is
    double sigma = 0;  // +1 outgoing, -1 incoming
    bool incoming = false;
};

Progress progressOf(const RenderLayerPlan& layer, std::int64_t frame) {
    Progress p;
    if (!layer.transitionRole) return p;
    const Transition& t = layer.transitionRole->transition;
    const std::int64_t start = layer.clip->startFrame;
    const std::int64_t n = t.durationFrames;
    if (frame < start || frame >= start + n) return p;
    p.active = true;
    p.s = n < 1 ? 1.0 : std::clamp(static_cast<double>(frame - start) / static_cast<double>(n), 0.0, 1.0);
    p.incoming = layer.transitionRole->kind == TransitionLayerRole::Kind::incoming;
    p.q = p.incoming ? 1 - p.s : p.s;
    p.sigma = p.incoming ? -1 : 1;
    return p;
}

int directionOf(const std::map<std::string, double>& params) {
    return transitionDirectionIndex(transitionParamValue(params, "direction"));
}

double param(const std::map<std::string, double>& params, const char* key) { return transitionParamValue(params, key); }

// The way the picture travels, in canvas pixels (y down): 0 left, 1 right, 2 up, 3 down.
platform::media::Point offsetOf(int direction, Size canvas) {
    switch (direction) {
    case 0: return {-canvas.width, 0};
    case 1: return {canvas.width, 0};
    case 2: return {0, -canvas.height};
    default: return {0, canvas.height};
    }
}

}  // namespace

AffineTransform transitionMovement(const RenderLayerPlan& layer, std::int64_t frame, Size canvas) {
    const Progress p = progressOf(layer, frame);
    if (!p.active) return {};
    const Transition& t = layer.transitionRole->transition;
    const auto params = resolvedTransitionParameters(t);
    switch (t.kind) {
    case TransitionKind::push:
    case TransitionKind::whipPan: {
        const auto o = offsetOf(directionOf(params), canvas);
        return AffineTransform::translation(p.sigma * p.q * o.x, p.sigma * p.q * o.y);
    }
    case TransitionKind::crossZoom: {
        const double intensity = param(params, "intensity");
        const double z = p.incoming ? 1 + 0.18 * intensity * (1 - p.s) : std::max(1 - 0.12 * intensity * p.s, 0.6);
        const double cx = canvas.width / 2;
        const double cy = canvas.height / 2;
        return AffineTransform::translation(-cx, -cy).then(AffineTransform::scale(z, z)).then(
            AffineTransform::translation(cx, cy));
    }
    default: return {};
    }
}

RgbaImage applyTransitionRole(RgbaImage placed, const RenderLayerPlan& layer, std::int64_t frame, Size canvas,
                              TileWorkers& workers) {
    const PixelRect canvasRect{0, 0, static_cast<int>(canvas.width), static_cast<int>(canvas.height)};
    const Progress p = progressOf(layer, frame);
    if (!p.active) return cropImage(placed, canvasRect);
    const Transition& t = layer.transitionRole->transition;
    const auto params = resolvedTransitionParameters(t);
    const PixelRect clampArea = canvasRect.intersected(placed.extent());
    switch (t.kind) {
    case TransitionKind::blurDissolve: {
        const double r = p.q * param(params, "blur");
        if (r > 0.25) return gaussianBlur(placed, r, workers, true, clampArea);
        return cropImage(placed, canvasRect);
    }
    case TransitionKind::linearWipe:
        if (!p.incoming) return cropImage(placed, canvasRect);
        return linearWipe(placed, directionOf(params), p.s, param(params, "feather"), canvasRect, workers);
    case TransitionKind::whipPan: {
        const double b = std::sin(p.s * std::numbers::pi) * 42 * param(params, "intensity");
        const int d = directionOf(params);
        if (b > 0.25) return cropImage(motionBlur(placed, b, d == 2 || d == 3, workers), canvasRect);
        return cropImage(placed, canvasRect);
    }
    case TransitionKind::crossZoom: {
        const double r = std::sin(p.s * std::numbers::pi) * 22 * param(params, "intensity");
        if (r > 0.25) return gaussianBlur(placed, r, workers, true, clampArea);
        return cropImage(placed, canvasRect);
    }
    default: return cropImage(placed, canvasRect);
    }
}

}  // namespace klavora::editor::render
