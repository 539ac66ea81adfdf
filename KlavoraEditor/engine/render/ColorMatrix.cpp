#include "KlavoraEditor/engine/render/ImageOperations.h"

namespace klavora::editor::render {

namespace {

float dot(const std::array<float, 4>& v, float r, float g, float b, float a) {
    return v[0] * r + v[1] * g + v[2] * b + v[3] * a;
}

}  // namespace

void applyColorMatrix(RgbaImage& image, const ColorMatrix& m, TileWorkers& workers) {
    if (image.empty()) return;
    const int width = image.extent().width;
    workers.forRows(image.extent().y, image.extent().bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = image.row(y);
            for (int x = 0; x < width; ++x, p += 4) {
                const float a = p[3];
                const float inv = a > 0 ? 1.0f / a : 0.0f;
                const float r = p[0] * inv, g = p[1] * inv, b = p[2] * inv;
                const float na = std::clamp(dot(m.a, r, g, b, a) + m.bias[3], 0.0f, 1.0f);
                p[0] = std::clamp(dot(m.r, r, g, b, a) + m.bias[0], 0.0f, 1.0f) * na;
                p[1] = std::clamp(dot(m.g, r, g, b, a) + m.bias[1], 0.0f, 1.0f) * na;
                p[2] = std::clamp(dot(m.b, r, g, b, a) + m.bias[2], 0.0f, 1.0f) * na;
                p[3] = na;
            }
        }
    });
}

void multiplyAlpha(RgbaImage& image, float factor, TileWorkers& workers) {
    if (image.empty() || factor == 1.0f) return;
    const std::size_t floats = image.rowFloats();
    workers.forRows(image.extent().y, image.extent().bottom(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            float* p = image.row(y);
            for (std::size_t i = 0; i < floats; ++i) p[i] *= factor;
        }
    });
}

}  // namespace klavora::editor::render
