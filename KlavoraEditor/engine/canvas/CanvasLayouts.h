#pragma once
// Canvas layouts: named divisions of the canvas into slots, each a rectangle in fractions of the
// canvas (origin top-left, y down) with a stacking order. Constants; nothing keeps state.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

struct SlotRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const SlotRect&) const = default;
};

struct SlotSpec {
    std::string id;
    SlotRect rect;
    int z = 0;  // a higher z lies above a lower one
    bool operator==(const SlotSpec&) const = default;
};

enum class CanvasLayout {
    fullscreen,
    split,
    stack,
    cornerBottomRight,
    cornerBottomLeft,
    cornerTopRight,
    cornerTopLeft,
    quad,
    sidePanel,
    thirds
};

struct CanvasLayouts {
    static constexpr std::array<CanvasLayout, 10> allCases = {
        CanvasLayout::fullscreen,     CanvasLayout::split,         CanvasLayout::stack,
        CanvasLayout::cornerBottomRight, CanvasLayout::cornerBottomLeft, CanvasLayout::cornerTopRight,
        CanvasLayout::cornerTopLeft,  CanvasLayout::quad,          CanvasLayout::sidePanel,
        CanvasLayout::thirds};
    static std::string rawValue(CanvasLayout layout);
    // Exact raw value only.
    static std::optional<CanvasLayout> fromRawValue(const std::string& text);
    static std::string alias(CanvasLayout layout);
    static std::vector<SlotSpec> slots(CanvasLayout layout);
};

// A layout from its raw value or, failing that, its alias; exact matching.
std::optional<CanvasLayout> canvasLayoutNamed(const std::string& name);

// Other names agents use for slots ("main" -> "stage", "inset" -> "corner", ...).
const std::map<std::string, std::string>& slotAliases();

}  // namespace klavora::editor
