#pragma once
// GIF colour tables: a median-cut quantiser that reduces a frame's colours to at most 255 (index 255
// stays free for the writer's transparent pixels), the palette value, and a cached colour lookup that
// maps a colour to its nearest palette index without searching the palette per pixel.
// Colours are 0xRRGGBB.

#include <cstdint>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace klavora::editor {

struct GIFPalette {
    std::vector<std::uint32_t> colors;  // at most 255; position = palette index
    bool exact = false;                 // holds every distinct colour of its input

    GIFPalette() = default;
    GIFPalette(std::vector<std::uint32_t> input, bool exactInput);
    // 256 entries of red, green, blue; entries past the palette are black.
    std::vector<std::uint8_t> tableBytes() const;
    bool operator==(const GIFPalette&) const = default;
};

struct GIFMedianCut {
    // The distinct colours in ascending order (exact) when there are at most `maximum`, else a cut.
    static std::pair<std::vector<std::uint32_t>, bool> palette(const std::vector<std::uint32_t>& colors, std::size_t maximum);
    static std::vector<std::uint32_t> cut(const std::vector<std::uint32_t>& colors, std::size_t maximum);
};

class GIFColorLookup {
public:
    GIFColorLookup();
    void prepare(const std::vector<std::uint32_t>& colors, bool exact);
    // The palette index (0 to 254) nearest to `color`; 0 for an empty palette.
    std::uint8_t index(std::uint32_t color);
    std::uint32_t generation() const { return generation_; }

private:
    std::vector<std::uint32_t> cells_;
    std::uint32_t generation_ = 0;
    std::vector<int> reds_, greens_, blues_;
    std::map<std::uint32_t, std::uint8_t> held_;
};

// 3·ΔR² + 4·ΔG² + 2·ΔB²
inline int gifColorDistance(std::uint32_t a, std::uint32_t b) {
    const int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
    const int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The largest per-channel difference of two colours.
inline int gifChannelDrift(std::uint32_t a, std::uint32_t b) {
    int drift = 0;
    for (int shift : {16, 8, 0}) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        drift = std::max(drift, d < 0 ? -d : d);
    }
    return drift;
}

}  // namespace klavora::editor
