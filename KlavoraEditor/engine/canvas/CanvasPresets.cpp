#include "KlavoraEditor/engine/canvas/CanvasPresets.h"

#include <algorithm>
#include <map>
#include <numeric>

namespace klavora::editor {

int CanvasResolutions::shortSide(CanvasResolution resolution) {
    switch (resolution) {
    case CanvasResolution::hd720: return 720;
    case CanvasResolution::fullHD: return 1080;
    case CanvasResolution::twoK: return 1440;
    case CanvasResolution::fourK: return 2160;
    }
    return 1080;
}

std::string CanvasResolutions::label(CanvasResolution resolution) {
    switch (resolution) {
    case CanvasResolution::hd720: return "720p";
    case CanvasResolution::fullHD: return "1080p";
    case CanvasResolution::twoK: return "1440p";
    case CanvasResolution::fourK: return "4K";
    }
    return "1080p";
}

std::string CanvasShapes::label(CanvasShape shape) {
    switch (shape) {
    case CanvasShape::sixteenNine: return "16:9";
    case CanvasShape::nineByFourteen: return "9:14";
    case CanvasShape::nineSixteen: return "9:16";
    case CanvasShape::oneOne: return "1:1";
    case CanvasShape::fourThree: return "4:3";
    case CanvasShape::twoPointFourOne: return "2.39:1";
    case CanvasShape::fourFive: return "4:5";
    }
    return "16:9";
}

std::pair<int, int> CanvasShapes::referenceSize(CanvasShape shape) {
    switch (shape) {
    case CanvasShape::sixteenNine: return {1920, 1080};
    case CanvasShape::nineByFourteen: return {1080, 1680};
    case CanvasShape::nineSixteen: return {1080, 1920};
    case CanvasShape::oneOne: return {1080, 1080};
    case CanvasShape::fourThree: return {1440, 1080};
    case CanvasShape::twoPointFourOne: return {2580, 1080};
    case CanvasShape::fourFive: return {1080, 1350};
    }
    return {1920, 1080};
}

std::optional<CanvasShape> CanvasShapes::fromLabel(const std::string& text) {
    for (CanvasShape shape : allCases)
        if (label(shape) == text) return shape;
    static const std::map<std::string, CanvasShape> aliases = {{"2.4:1", CanvasShape::twoPointFourOne},
                                                               {"9:14", CanvasShape::nineByFourteen}};
    if (auto it = aliases.find(text); it != aliases.end()) return it->second;
    return std::nullopt;
}

std::optional<CanvasShape> CanvasShapes::matching(long long width, long long height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const long long divisor = std::gcd(width, height);
    for (CanvasShape shape : allCases) {
        const auto [w, h] = referenceSize(shape);
        const int d = std::gcd(w, h);
        if (w / d == width / divisor && h / d == height / divisor) return shape;
    }
    return std::nullopt;
}

std::pair<long long, long long> scaledCanvasSize(long long width, long long height, CanvasResolution resolution) {
    const long long shortSide = CanvasResolutions::shortSide(resolution);
    const long long longSide = static_cast<long long>(static_cast<double>(std::max(width, height)) *
                                                      static_cast<double>(shortSide) /
                                                      static_cast<double>(std::min(width, height)));
    if (height < width) return {longSide, shortSide};
    return {shortSide, longSide};
}

}  // namespace klavora::editor
