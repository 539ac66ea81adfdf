#include "KlavoraEditor/core/grade/FrameColorReadout.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace klavora::editor {

namespace {

// The frame scaled onto a side × side square, bilinear at pixel centres, as R, G, B bytes.
std::vector<std::uint8_t> resample(const FramePixels& f, int side) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(side) * side * 3);
    const int r = f.order == FramePixels::Order::rgba ? 0 : 2;
    const int b = 2 - r;
    const double sx = double(f.width) / side, sy = double(f.height) / side;
    for (int y = 0; y < side; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(f.height - 1));
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, f.height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < side; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(f.width - 1));
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, f.width - 1);
            const double tx = fx - x0;
            auto at = [&](int px, int py, int c) {
                return double(f.data[static_cast<std::size_t>(py) * f.stride + static_cast<std::size_t>(px) * 4 + c]);
            };
            for (int c = 0; c < 3; ++c) {
                const int channel = c == 0 ? r : (c == 1 ? 1 : b);
                const double top = at(x0, y0, channel) * (1 - tx) + at(x1, y0, channel) * tx;
                const double bottom = at(x0, y1, channel) * (1 - tx) + at(x1, y1, channel) * tx;
                out[(static_cast<std::size_t>(y) * side + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(top * (1 - ty) + bottom * ty, 0.0, 255.0)));
            }
        }
    }
    return out;
}

float histogramPercentile(const std::array<std::int64_t, 256>& histogram, std::int64_t n, float p) {
    const std::int64_t index = percentileIndex(n, p);
    std::int64_t running = 0;
    for (int level = 0; level < 256; ++level) {
        running += histogram[static_cast<std::size_t>(level)];
        if (running > index) return static_cast<float>(level) / 255.0F;
    }
    return 1.0F;
}

} // namespace

std::int64_t percentileIndex(std::int64_t count, float p) {
    const float raw = std::trunc(p * static_cast<float>(count - 1));
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(raw), 0, std::max<std::int64_t>(count - 1, 0));
}

std::optional<FrameColorReadout> FrameColorReadout::measure(const FramePixels& frame, int side) {
    if (side < 1 || frame.width <= 0 || frame.height <= 0 || frame.data == nullptr) return std::nullopt;
    const std::vector<std::uint8_t> samples = resample(frame, side);
    const std::int64_t n = static_cast<std::int64_t>(side) * side;
    std::array<std::array<std::int64_t, 256>, 3> levels{};
    std::vector<float> luma;
    luma.reserve(static_cast<std::size_t>(n));
    double saturationSum = 0, weightTotal = 0, sums[4] = {0, 0, 0, 0};
    std::array<double, 12> sectors{};
    std::array<std::array<double, 3>, 3> bandSums{};
    std::array<std::int64_t, 3> bandCounts{};
    std::array<std::int64_t, 16> bins{};
    std::int64_t colorful = 0, low = 0, high = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint8_t* px = samples.data() + i * 3;
        for (int c = 0; c < 3; ++c) ++levels[static_cast<std::size_t>(c)][px[c]];
        const float r = px[0] / 255.0F, g = px[1] / 255.0F, b = px[2] / 255.0F;
        const float y = 0.2126F * r + 0.7152F * g + 0.0722F * b;
        luma.push_back(y);
        const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
        float s = 0;
        if (mx > 0) {
            const float c = mx - mn;
            s = c / mx;
            saturationSum += s;
            if (s > 0.15F) {
                float h = 0;
                if (c > 0.000001F) {
                    if (mx == r) h = (g - b) / c;
                    else if (mx == g) h = (b - r) / c + 2;
                    else h = (r - g) / c + 4;
                    h /= 6;
                    if (h < 0) h += 1;
                }
                const int sector = std::min(static_cast<int>(12 * h), 11);
                sectors[static_cast<std::size_t>(sector)] += s;
                weightTotal += s;
                ++colorful;
            }
        }
        const std::size_t band = y < 1.0F / 3 ? 0 : (y > 2.0F / 3 ? 2 : 1);
        bandSums[band][0] += r, bandSums[band][1] += g, bandSums[band][2] += b;
        ++bandCounts[band];
        if (y < 0.02F) ++low;
        if (y > 0.98F) ++high;
        ++bins[static_cast<std::size_t>(std::min(static_cast<int>(16 * y), 15))];
        sums[0] += r, sums[1] += g, sums[2] += b, sums[3] += y;
    }
    const auto N = static_cast<double>(n);
    FrameColorReadout out;
    out.luminance.mean = static_cast<float>(sums[3] / N);
    for (std::size_t i = 0; i < 16; ++i) out.luminance.histogram[i] = static_cast<float>(bins[i] / N);
    out.luminance.clipped = {static_cast<float>(low / N), static_cast<float>(high / N)};
    const std::int64_t blackRank = percentileIndex(n, 0.02F), whiteRank = percentileIndex(n, 0.98F);
    std::nth_element(luma.begin(), luma.begin() + blackRank, luma.end());
    out.luminance.black = luma[static_cast<std::size_t>(blackRank)];
    std::nth_element(luma.begin() + blackRank, luma.begin() + whiteRank, luma.end());
    out.luminance.white = luma[static_cast<std::size_t>(whiteRank)];
    for (std::size_t c = 0; c < 3; ++c) {
        out.channels.mean[c] = static_cast<float>(sums[c] / N);
        out.channels.black[c] = histogramPercentile(levels[c], n, 0.02F);
        out.channels.white[c] = histogramPercentile(levels[c], n, 0.98F);
    }
    Vector3* bands[3] = {&out.channels.shadows, &out.channels.midtones, &out.channels.highlights};
    for (std::size_t band = 0; band < 3; ++band)
        for (std::size_t c = 0; c < 3; ++c)
            (*bands[band])[c] = bandCounts[band] == 0 ? 0.0F : static_cast<float>(bandSums[band][c] / bandCounts[band]);
    out.chroma.saturation = static_cast<float>(saturationSum / N);
    out.chroma.warmth = out.channels.mean[0] - out.channels.mean[2];
    out.chroma.tint = out.channels.mean[1] - (out.channels.mean[0] + out.channels.mean[2]) * 0.5F;
    for (std::size_t i = 0; i < 12; ++i)
        out.chroma.histogram[i] = weightTotal > 0 ? static_cast<float>(sectors[i] / weightTotal) : 0.0F;
    out.chroma.colorfulFraction = static_cast<float>(colorful / N);
    return out;
}

} // namespace klavora::editor
