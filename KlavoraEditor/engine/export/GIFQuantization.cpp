#include "KlavoraEditor/engine/export/GIFQuantization.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace klavora::editor {

namespace {

struct Slot {
    std::int64_t count = 0;
    double red = 0, green = 0, blue = 0;
    double mean(int axis) const {
        const double sum = axis == 0 ? red : axis == 1 ? green : blue;
        return sum / static_cast<double>(count);
    }
};

struct Box {
    std::int64_t lower = 0;
    std::int64_t upper = 0;
    std::int64_t population = 0;
    std::int64_t axis = 0;
    double score = 0;
};

int channel(double value) { return std::clamp(static_cast<int>(std::round(value)), 0, 255); }

}  // namespace

GIFPalette::GIFPalette(std::vector<std::uint32_t> input, bool exactInput) {
    exact = exactInput && input.size() < 256;
    if (input.size() >= 256) input.resize(255);
    colors = std::move(input);
}

std::vector<std::uint8_t> GIFPalette::tableBytes() const {
    std::vector<std::uint8_t> bytes(768, 0);
    for (std::size_t i = 0; i < colors.size() && i < 256; ++i) {
        bytes[i * 3] = static_cast<std::uint8_t>((colors[i] >> 16) & 0xFF);
        bytes[i * 3 + 1] = static_cast<std::uint8_t>((colors[i] >> 8) & 0xFF);
        bytes[i * 3 + 2] = static_cast<std::uint8_t>(colors[i] & 0xFF);
    }
    return bytes;
}

std::pair<std::vector<std::uint32_t>, bool> GIFMedianCut::palette(const std::vector<std::uint32_t>& colors, std::size_t maximum) {
    std::set<std::uint32_t> distinct;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (i > 0 && colors[i] == colors[i - 1]) continue;
        distinct.insert(colors[i]);
        if (distinct.size() > maximum) return {cut(colors, maximum), false};
    }
    return {std::vector<std::uint32_t>(distinct.begin(), distinct.end()), true};
}

std::vector<std::uint32_t> GIFMedianCut::cut(const std::vector<std::uint32_t>& colors, std::size_t maximum) {
    std::vector<Slot> slots(32768);
    for (const std::uint32_t color : colors) {
        const std::uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
        Slot& slot = slots[(r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)];
        ++slot.count;
        slot.red += r;
        slot.green += g;
        slot.blue += b;
    }
    std::vector<std::int64_t> work;
    for (std::int64_t i = 0; i < 32768; ++i)
        if (slots[static_cast<std::size_t>(i)].count > 0) work.push_back(i);
    if (work.empty() || maximum == 0) return {};
    auto slotAt = [&](std::int64_t position) -> const Slot& { return slots[static_cast<std::size_t>(work[static_cast<std::size_t>(position)])]; };
    auto makeBox = [&](std::int64_t lower, std::int64_t upper) {
        Box box{lower, upper, 0, 0, 0};
        double low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
        for (std::int64_t p = lower; p < upper; ++p) {
            const Slot& slot = slotAt(p);
            box.population += slot.count;
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], slot.mean(c));
                high[c] = std::max(high[c], slot.mean(c));
            }
        }
        const double spans[3] = {(high[0] - low[0]) * 1.7320508075688772, (high[1] - low[1]) * 2.0,
                                 (high[2] - low[2]) * 1.4142135623730951};
        box.axis = 0;
        for (int c = 1; c < 3; ++c)
            if (spans[c] > spans[box.axis]) box.axis = c;
        box.score = upper - lower >= 2 ? spans[box.axis] * spans[box.axis] * static_cast<double>(box.population) : 0;
        return box;
    };
    std::vector<Box> boxes = {makeBox(0, static_cast<std::int64_t>(work.size()))};
    while (boxes.size() < maximum) {
        std::size_t chosen = 0;
        for (std::size_t i = 1; i < boxes.size(); ++i)
            if (boxes[i].score > boxes[chosen].score) chosen = i;
        const Box box = boxes[chosen];
        if (!(box.score > 0)) break;
        const int axis = static_cast<int>(box.axis);
        std::sort(work.begin() + box.lower, work.begin() + box.upper, [&](std::int64_t a, std::int64_t b) {
            const double ma = slots[static_cast<std::size_t>(a)].mean(axis), mb = slots[static_cast<std::size_t>(b)].mean(axis);
            return ma != mb ? ma < mb : a < b;
        });
        std::int64_t split = box.upper - 1;
        std::int64_t accumulated = 0;
        for (std::int64_t p = box.lower; p < box.upper - 1; ++p) {
            accumulated += slotAt(p).count;
            if (2 * accumulated >= box.population) {
                split = p + 1;
                break;
            }
        }
        split = std::clamp(split, box.lower + 1, box.upper - 1);
        boxes[chosen] = makeBox(box.lower, split);
        boxes.push_back(makeBox(split, box.upper));
    }
    struct Colour {
        double red = 0, green = 0, blue = 0;
    };
    std::vector<Colour> initial;
    for (const Box& box : boxes) {
        Colour sum;
        for (std::int64_t p = box.lower; p < box.upper; ++p) {
            sum.red += slotAt(p).red;
            sum.green += slotAt(p).green;
            sum.blue += slotAt(p).blue;
        }
        const double divisor = box.population <= 1 ? 1.0 : static_cast<double>(box.population);
        initial.push_back({sum.red / divisor, sum.green / divisor, sum.blue / divisor});
    }
    std::vector<Colour> sums(initial.size());
    std::vector<std::int64_t> counts(initial.size(), 0);
    for (std::size_t p = 0; p < work.size(); ++p) {
        const Slot& slot = slotAt(static_cast<std::int64_t>(p));
        const double r = slot.red / slot.count, g = slot.green / slot.count, b = slot.blue / slot.count;
        std::size_t best = 0;
        double bestDistance = 0;
        for (std::size_t i = 0; i < initial.size(); ++i) {
            const double dr = r - initial[i].red, dg = g - initial[i].green, db = b - initial[i].blue;
            const double distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
            if (i == 0 || distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        sums[best].red += slot.red;
        sums[best].green += slot.green;
        sums[best].blue += slot.blue;
        counts[best] += slot.count;
    }
    std::vector<std::uint32_t> result;
    for (std::size_t i = 0; i < initial.size(); ++i) {
        Colour c = initial[i];
        if (counts[i] > 0) {
            const double n = static_cast<double>(counts[i]);
            c = {sums[i].red / n, sums[i].green / n, sums[i].blue / n};
        }
        result.push_back(static_cast<std::uint32_t>(channel(c.red)) << 16 | static_cast<std::uint32_t>(channel(c.green)) << 8 |
                         static_cast<std::uint32_t>(channel(c.blue)));
    }
    return result;
}

GIFColorLookup::GIFColorLookup() : cells_(2097152, 0) {}

void GIFColorLookup::prepare(const std::vector<std::uint32_t>& colors, bool exact) {
    if (++generation_ == (1u << 24)) {
        std::fill(cells_.begin(), cells_.end(), 0);
        generation_ = 1;
    }
    reds_.clear();
    greens_.clear();
    blues_.clear();
    for (const std::uint32_t color : colors) {
        reds_.push_back(static_cast<int>((color >> 16) & 0xFF));
        greens_.push_back(static_cast<int>((color >> 8) & 0xFF));
        blues_.push_back(static_cast<int>(color & 0xFF));
    }
    held_.clear();
    if (exact)
        for (std::size_t i = 0; i < colors.size(); ++i) held_.emplace(colors[i], static_cast<std::uint8_t>(i));
}

std::uint8_t GIFColorLookup::index(std::uint32_t color) {
    if (!held_.empty()) {
        const auto found = held_.find(color);
        if (found != held_.end()) return found->second;
    }
    const int r = static_cast<int>((color >> 16) & 0xFF), g = static_cast<int>((color >> 8) & 0xFF), b = static_cast<int>(color & 0xFF);
    const std::size_t cell = static_cast<std::size_t>((r >> 1) << 14 | (g >> 1) << 7 | (b >> 1));
    if ((cells_[cell] >> 8) == generation_) return static_cast<std::uint8_t>(cells_[cell] & 0xFF);
    std::size_t best = 0;
    int bestDistance = 0;
    for (std::size_t i = 0; i < reds_.size(); ++i) {
        const int dr = r - reds_[i], dg = g - greens_[i], db = b - blues_[i];
        const int distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (i == 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    cells_[cell] = generation_ << 8 | static_cast<std::uint32_t>(best);
    return static_cast<std::uint8_t>(best);
}

}  // namespace klavora::editor
