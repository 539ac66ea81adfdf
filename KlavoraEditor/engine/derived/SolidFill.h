#pragma once
// Solid colour mattes: the aspect a matte can have, its pixel size from the project canvas, and its
// opaque pixels as PNG bytes. Storing the file is the caller's work.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor {

enum class SolidFillAspect { project, sixteenNine, nineSixteen, oneOne, fourThree, nineFourteen, twoPointFourOne, fourFive };

struct SolidFillAspects {
    // The aspects offered for choice (9:14 parses and sizes but is not offered).
    static const std::vector<SolidFillAspect>& offered();
    static std::string rawValue(SolidFillAspect aspect);
    // Trimmed; "project" in any letter case, a raw value exactly, or "2.4:1".
    static std::optional<SolidFillAspect> parse(const std::optional<std::string>& text);
};

class SolidFillError : public std::runtime_error {
public:
    enum class Kind { renderFailed, noProject };
    explicit SolidFillError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

namespace SolidFill {
// The matte's width and height: the canvas's short side becomes the matte's, the long side follows
// the aspect; both even and at least 2.
std::pair<long long, long long> pixelSize(SolidFillAspect aspect, long long canvasWidth, long long canvasHeight);
// An opaque PNG of the colour ("#RGB", "#RRGGBB" or "#RRGGBBAA"; alpha ignored) at the size made
// even and at least 2; throws SolidFillError(renderFailed).
std::string png(const std::string& color, long long width, long long height);
}  // namespace SolidFill

}  // namespace klavora::editor
