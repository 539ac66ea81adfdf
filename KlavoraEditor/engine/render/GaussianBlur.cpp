#include "KlavoraEditor/engine/render/ImageOperations.h"

#include <cmath>

namespace klavora::editor::render {

namespace {

// Three box widths whose successive application approximates a Gaussian of standard deviation sigma.
std::array<int, 3> boxRadii(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[i] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

// The box pass down columns, a band of neighbouring columns at a time: rows are read whole, so the
// pass walks memory in order instead of striding a row's width for every sample.
void columnBoxPass(std::vector<float>& buf, int w, int h, int radius, bool clamp, TileWorkers& workers) {
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    workers.forRows(0, w, [&](int c0, int c1) {
        const std::size_t floats = static_cast<std::size_t>(c1 - c0) * 4;
        std::vector<float> band(static_cast<std::size_t>(h) * floats);
        for (int y = 0; y < h; ++y) {
            const float* src = buf.data() + (static_cast<std::size_t>(y) * w + c0) * 4;
            std::copy(src, src + floats, band.data() + static_cast<std::size_t>(y) * floats);
        }
        // Samples beyond the ends read as the end row (clamp) or as transparency (none).
        auto rowAt = [&](int y) -> const float* {
            if (y < 0) return clamp ? band.data() : nullptr;
            if (y >= h) return clamp ? band.data() + static_cast<std::size_t>(h - 1) * floats : nullptr;
            return band.data() + static_cast<std::size_t>(y) * floats;
        };
        std::vector<double> sum(floats, 0.0);
        for (int i = -radius; i <= radius; ++i)
            if (const float* r = rowAt(i))
                for (std::size_t k = 0; k < floats; ++k) sum[k] += r[k];
        for (int y = 0; y < h; ++y) {
            float* out = buf.data() + (static_cast<std::size_t>(y) * w + c0) * 4;
            for (std::size_t k = 0; k < floats; ++k) out[k] = static_cast<float>(sum[k]) * norm;
            const float* add = rowAt(y + radius + 1);
            const float* drop = rowAt(y - radius);
            if (add)
                for (std::size_t k = 0; k < floats; ++k) sum[k] += add[k];
            if (drop)
                for (std::size_t k = 0; k < floats; ++k) sum[k] -= drop[k];
        }
    });
}

// One box pass along rows (or columns) of a w x h buffer; samples beyond the ends read as the end
// pixel (clamp) or as transparency.
void boxPass(std::vector<float>& buf, int w, int h, int radius, bool alongColumns, bool clamp, TileWorkers& workers) {
    if (radius <= 0) return;
    if (alongColumns) {
        columnBoxPass(buf, w, h, radius, clamp, workers);
        return;
    }
    const int lines = h;
    const int length = w;
    const std::size_t step = 4;
    const std::size_t lineStep = static_cast<std::size_t>(w) * 4;
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    workers.forRows(0, lines, [&](int l0, int l1) {
        std::vector<float> line(static_cast<std::size_t>(length) * 4);
        for (int l = l0; l < l1; ++l) {
            float* base = buf.data() + static_cast<std::size_t>(l) * lineStep;
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < 4; ++c) line[static_cast<std::size_t>(i) * 4 + c] = base[i * step + c];
            auto sample = [&](int i, int c) -> double {
                if (i < 0) return clamp ? line[static_cast<std::size_t>(c)] : 0.0;
                if (i >= length) return clamp ? line[static_cast<std::size_t>(length - 1) * 4 + c] : 0.0;
                return line[static_cast<std::size_t>(i) * 4 + c];
            };
            double sum[4] = {0, 0, 0, 0};
            for (int c = 0; c < 4; ++c)
                for (int i = -radius; i <= radius; ++i) sum[c] += sample(i, c);
            for (int i = 0; i < length; ++i) {
                for (int c = 0; c < 4; ++c) {
                    base[i * step + c] = static_cast<float>(sum[c]) * norm;
                    sum[c] += sample(i + radius + 1, c) - sample(i - radius, c);
                }
            }
        }
    });
}

}  // namespace

RgbaImage gaussianBlur(const RgbaImage& image, double radius, TileWorkers& workers, bool clampEdges,
                       const PixelRect& clampExtent) {
    if (image.empty()) return image;
    if (!(radius >= 0.5) || !std::isfinite(radius)) {
        return clampEdges ? cropImage(image, clampExtent) : image;
    }
    const std::array<int, 3> radii = boxRadii(std::min(radius, 2000.0));
    const int support = radii[0] + radii[1] + radii[2];
    const PixelRect& src = image.extent();
    // Clamped blurs work on the source extent only (its edges extend); open ones grow by the support.
    const PixelRect work = clampEdges ? src : src.grown(support);
    std::vector<float> buf(static_cast<std::size_t>(work.width) * static_cast<std::size_t>(work.height) * 4, 0.0f);
    for (int y = src.y; y < src.bottom(); ++y) {
        const float* s = image.row(y);
        float* d = buf.data() + (static_cast<std::size_t>(y - work.y) * work.width + (src.x - work.x)) * 4;
        std::copy(s, s + image.rowFloats(), d);
    }
    for (int r : radii) boxPass(buf, work.width, work.height, r, false, clampEdges, workers);
    for (int r : radii) boxPass(buf, work.width, work.height, r, true, clampEdges, workers);
    RgbaImage out(work);
    std::copy(buf.begin(), buf.end(), out.data());
    return clampEdges ? cropImage(out, clampExtent) : out;
}

}  // namespace klavora::editor::render
