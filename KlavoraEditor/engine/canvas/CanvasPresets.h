#pragma once
// The picture shapes and quality steps a timeline's canvas can be set to, and the pixel size of a
// shape at a quality. Plain tables; nothing keeps state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace klavora::editor {

// A canvas size in pixels.
struct CanvasSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const CanvasSize&) const = default;
};

enum class CanvasResolution { hd720, fullHD, twoK, fourK };

struct CanvasResolutions {
    static constexpr std::array<CanvasResolution, 4> allCases = {CanvasResolution::hd720, CanvasResolution::fullHD,
                                                                 CanvasResolution::twoK, CanvasResolution::fourK};
    static int shortSide(CanvasResolution resolution);
    static std::string label(CanvasResolution resolution);
};

enum class CanvasShape { sixteenNine, nineByFourteen, nineSixteen, oneOne, fourThree, twoPointFourOne, fourFive };

struct CanvasShapes {
    // The shapes offered for choice, in the order they are offered (9:14 is reachable only by its alias).
    static constexpr std::array<CanvasShape, 6> allCases = {CanvasShape::sixteenNine, CanvasShape::nineSixteen,
                                                            CanvasShape::oneOne,      CanvasShape::fourFive,
                                                            CanvasShape::fourThree,   CanvasShape::twoPointFourOne};
    static std::string label(CanvasShape shape);
    // The canvas size of the shape at 1080 pixels on its shorter side.
    static std::pair<int, int> referenceSize(CanvasShape shape);
    // An aspect-ratio text ("16:9", "2.39:1", or an alias such as "2.4:1"); exact, no trimming.
    static std::optional<CanvasShape> fromLabel(const std::string& text);
    // The offered shape with the same reduced proportions as a pixel size.
    static std::optional<CanvasShape> matching(long long width, long long height);
};

// The size of the proportions width:height (both positive) with the resolution's shorter side; the
// longer side follows the proportions, truncated.
std::pair<long long, long long> scaledCanvasSize(long long width, long long height, CanvasResolution resolution);

}  // namespace klavora::editor
