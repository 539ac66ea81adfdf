#include "KlavoraEditor/engine/audio/SpeechPresence.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

std::vector<float> linearToDecibels(const std::vector<float>& samples, int window) {
    std::vector<float> out;
    if (samples.empty() || window <= 0) return out;
    const std::size_t step = static_cast<std::size_t>(window);
    for (std::size_t at = 0; at < samples.size(); at += step) {
        const std::size_t end = std::min(samples.size(), at + step);
        double sum = 0;
        for (std::size_t i = at; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const double meanSquare = sum / static_cast<double>(end - at);
        double level = meanSquare > 0 ? 20 * std::log10(std::sqrt(meanSquare)) : -70;
        if (!std::isfinite(level)) level = -70;
        out.push_back(static_cast<float>(std::clamp(level, -70.0, 0.0)));
    }
    return out;
}

namespace SpeechPresence {

std::vector<bool> speechMask(const std::vector<float>& levels, double frameSeconds) {
    const std::size_t n = levels.size();
    if (n == 0) return {};
    const float lowest = *std::min_element(levels.begin(), levels.end());
    const float highest = *std::max_element(levels.begin(), levels.end());
    if (!(highest > -70)) return std::vector<bool>(n, false);
    if (highest - lowest < 12) return std::vector<bool>(n, true);

    // Otsu's threshold over 1 dB bins from the lowest level up: the midpoint of the two class means
    // at the split that separates them best (the first of equal maxima).
    const double range = static_cast<double>(highest) - lowest;
    const auto bins = static_cast<std::size_t>(std::clamp(std::ceil(range), 2.0, 4096.0));
    const double top = static_cast<double>(bins - 1);
    std::vector<double> histogram(bins, 0);
    for (float level : levels) {
        const double h = (static_cast<double>(level) - lowest) / range * top;
        histogram[static_cast<std::size_t>(std::clamp(std::trunc(h), 0.0, top))] += 1;
    }
    double total = 0;
    for (std::size_t b = 0; b < bins; ++b) total += static_cast<double>(b) * histogram[b];
    double weightBelow = 0, sumBelow = 0, best = -1, midpoint = 0;
    for (std::size_t b = 0; b < bins; ++b) {
        weightBelow += histogram[b];
        if (weightBelow == 0) continue;
        const double weightAbove = static_cast<double>(n) - weightBelow;
        if (weightAbove == 0) break;
        sumBelow += static_cast<double>(b) * histogram[b];
        const double meanBelow = sumBelow / weightBelow;
        const double meanAbove = (total - sumBelow) / weightAbove;
        const double between = weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            midpoint = (meanBelow + meanAbove) / 2;
        }
    }
    const double threshold = lowest + range * midpoint / top;

    std::vector<bool> mask(n, false);
    bool inSpeech = false;
    for (std::size_t i = 0; i < n; ++i) {
        inSpeech = inSpeech ? levels[i] >= threshold - 6 : levels[i] >= threshold;
        mask[i] = inSpeech;
    }
    const auto gapFrames = static_cast<long>(std::lround(0.2 / frameSeconds));
    if (gapFrames >= 2) {
        long lastSpeech = -1;
        for (std::size_t i = 0; i < n; ++i) {
            if (!mask[i]) continue;
            if (lastSpeech >= 0 && static_cast<long>(i) - lastSpeech - 1 > 0 && static_cast<long>(i) - lastSpeech - 1 < gapFrames)
                std::fill(mask.begin() + lastSpeech + 1, mask.begin() + static_cast<long>(i), true);
            lastSpeech = static_cast<long>(i);
        }
    }
    const auto shortest = static_cast<long>(std::lround(0.1 / frameSeconds));
    if (shortest > 1) {
        std::size_t i = 0;
        while (i < n) {
            if (!mask[i]) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < n && mask[j]) ++j;
            if (static_cast<long>(j - i) < shortest) std::fill(mask.begin() + static_cast<long>(i), mask.begin() + static_cast<long>(j), false);
            i = j;
        }
    }
    const auto widen = std::max<long>(1, std::lround(0.08 / frameSeconds));
    std::vector<bool> widened(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        const long from = std::max<long>(0, static_cast<long>(i) - widen);
        const long to = std::min<long>(static_cast<long>(n) - 1, static_cast<long>(i) + widen);
        for (long k = from; k <= to; ++k) widened[static_cast<std::size_t>(k)] = true;
    }
    return widened;
}

std::vector<Span> spans(const std::vector<bool>& mask, double frameSeconds) {
    std::vector<Span> out;
    std::size_t i = 0;
    while (i < mask.size()) {
        if (!mask[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < mask.size() && mask[j]) ++j;
        out.push_back({static_cast<double>(i) * frameSeconds, static_cast<double>(j) * frameSeconds});
        i = j;
    }
    return out;
}

}  // namespace SpeechPresence

}  // namespace klavora::editor
