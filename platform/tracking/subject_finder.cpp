#include "platform/tracking/subject_finder.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace platform::tracking {

double signatureDistance(const PictureSignature& a, const PictureSignature& b) {
    long total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) total += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return static_cast<double>(total) / (static_cast<double>(a.size()) * 255.0);
}

std::optional<TrackingBox> hotRegionBox(const std::vector<float>& values, int width, int height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (count != values.size()) return std::nullopt;
    std::size_t peak = 0;
    for (std::size_t i = 1; i < count; ++i) {
        if (values[i] > values[peak]) peak = i;
    }
    const float top = values[peak];
    if (!std::isfinite(top) || !(top > 0)) return std::nullopt;
    const float floor = 0.6f * top;
    std::vector<bool> joined(count, false);
    std::vector<std::pair<int, int>> pending{{static_cast<int>(peak) % width, static_cast<int>(peak) / width}};
    joined[peak] = true;
    int c0 = pending.front().first, c1 = c0, r0 = pending.front().second, r1 = r0;
    while (!pending.empty()) {
        const auto [c, r] = pending.back();
        pending.pop_back();
        c0 = std::min(c0, c);
        c1 = std::max(c1, c);
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
        const std::pair<int, int> around[] = {{c, r - 1}, {c, r + 1}, {c - 1, r}, {c + 1, r}};
        for (const auto& [nc, nr] : around) {
            if (nc < 0 || nr < 0 || nc >= width || nr >= height) continue;
            const std::size_t index = static_cast<std::size_t>(nr) * static_cast<std::size_t>(width) + static_cast<std::size_t>(nc);
            if (joined[index] || !(values[index] >= floor)) continue;
            joined[index] = true;
            pending.emplace_back(nc, nr);
        }
    }
    const double w = width;
    const double h = height;
    TrackingBox box{c0 / w, r0 / h, (c1 - c0 + 1) / w, (r1 - r0 + 1) / h};
    if (!box.isUsable()) return std::nullopt;
    return box;
}

std::optional<std::int64_t> cutFrame(std::int64_t a, const std::vector<PictureSignature>& signatures) {
    if (signatures.size() < 2) return std::nullopt;
    double largest = -1;
    std::size_t at = 0;
    for (std::size_t k = 1; k < signatures.size(); ++k) {
        const double step = signatureDistance(signatures[k - 1], signatures[k]);
        if (step > largest) {
            largest = step;
            at = k;
        }
    }
    if (at == 0 || largest < 0.09 || 0.5 * signatureDistance(signatures.front(), signatures.back()) > largest)
        return std::nullopt;
    return a + static_cast<std::int64_t>(at);
}

} // namespace platform::tracking
