#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

namespace {

// The curves act on unpremultiplied colour; values beyond 0...1 keep the curve's mirrored extension.
float toLinear(float v) {
    const float s = std::fabs(v);
    const float l = s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
    return std::copysign(l, v);
}

float toSrgb(float v) {
    const float s = std::fabs(v);
    const float e = s <= 0.0031308f ? s * 12.92f : 1.055f * std::pow(s, 1.0f / 2.4f) - 0.055f;
    return std::copysign(e, v);
}

template <class Curve>
void applyCurve(RgbaImage& image, TileWorkers& workers, Curve curve) {
    if (image.empty()) return;
    const int width = image.extent().width;
    workers.forRows(image.extent().y, image.extent().bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = image.row(y);
            for (int x = 0; x < width; ++x, p += 4) {
                const float a = p[3];
                if (a <= 0) continue;
                for (int c = 0; c < 3; ++c) p[c] = curve(p[c] / a) * a;
            }
        }
    });
}

}  // namespace

void srgbToLinear(RgbaImage& image, TileWorkers& workers) { applyCurve(image, workers, toLinear); }
void linearToSrgb(RgbaImage& image, TileWorkers& workers) { applyCurve(image, workers, toSrgb); }

}  // namespace klavora::editor::render
