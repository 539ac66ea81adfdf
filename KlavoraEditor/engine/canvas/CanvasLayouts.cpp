#include "KlavoraEditor/engine/canvas/CanvasLayouts.h"

namespace klavora::editor {

namespace {

constexpr double kInset = 0.035;
constexpr double kCorner = 0.28;
// The far-side position of a corner slot, as double arithmetic gives it (0.6849999999999999).
const double kFar = 1 - kInset - kCorner;

const SlotSpec kStage{"stage", {0, 0, 1, 1}, 0};

}  // namespace

std::string CanvasLayouts::rawValue(CanvasLayout layout) {
    switch (layout) {
    case CanvasLayout::fullscreen: return "fullscreen";
    case CanvasLayout::split: return "split";
    case CanvasLayout::stack: return "stack";
    case CanvasLayout::cornerBottomRight: return "corner_bottom_right";
    case CanvasLayout::cornerBottomLeft: return "corner_bottom_left";
    case CanvasLayout::cornerTopRight: return "corner_top_right";
    case CanvasLayout::cornerTopLeft: return "corner_top_left";
    case CanvasLayout::quad: return "quad";
    case CanvasLayout::sidePanel: return "side_panel";
    case CanvasLayout::thirds: return "thirds";
    }
    return "fullscreen";
}

std::string CanvasLayouts::alias(CanvasLayout layout) {
    switch (layout) {
    case CanvasLayout::fullscreen: return "full";
    case CanvasLayout::split: return "side_by_side";
    case CanvasLayout::stack: return "top_bottom";
    case CanvasLayout::cornerBottomRight: return "pip_bottom_right";
    case CanvasLayout::cornerBottomLeft: return "pip_bottom_left";
    case CanvasLayout::cornerTopRight: return "pip_top_right";
    case CanvasLayout::cornerTopLeft: return "pip_top_left";
    case CanvasLayout::quad: return "grid_2x2";
    case CanvasLayout::sidePanel: return "main_sidebar";
    case CanvasLayout::thirds: return "three_up";
    }
    return "full";
}

std::optional<CanvasLayout> CanvasLayouts::fromRawValue(const std::string& text) {
    for (CanvasLayout layout : allCases)
        if (rawValue(layout) == text) return layout;
    return std::nullopt;
}

std::vector<SlotSpec> CanvasLayouts::slots(CanvasLayout layout) {
    switch (layout) {
    case CanvasLayout::fullscreen: return {kStage};
    case CanvasLayout::split: return {{"left", {0, 0, 0.5, 1}, 0}, {"right", {0.5, 0, 0.5, 1}, 0}};
    case CanvasLayout::stack: return {{"top", {0, 0, 1, 0.5}, 0}, {"bottom", {0, 0.5, 1, 0.5}, 0}};
    case CanvasLayout::cornerBottomRight: return {kStage, {"corner", {kFar, kFar, kCorner, kCorner}, 1}};
    case CanvasLayout::cornerBottomLeft: return {kStage, {"corner", {kInset, kFar, kCorner, kCorner}, 1}};
    case CanvasLayout::cornerTopRight: return {kStage, {"corner", {kFar, kInset, kCorner, kCorner}, 1}};
    case CanvasLayout::cornerTopLeft: return {kStage, {"corner", {kInset, kInset, kCorner, kCorner}, 1}};
    case CanvasLayout::quad:
        return {{"top_left", {0, 0, 0.5, 0.5}, 0},
                {"top_right", {0.5, 0, 0.5, 0.5}, 0},
                {"bottom_left", {0, 0.5, 0.5, 0.5}, 0},
                {"bottom_right", {0.5, 0.5, 0.5, 0.5}, 0}};
    case CanvasLayout::sidePanel: return {{"stage", {0, 0, 0.7, 1}, 0}, {"panel", {0.7, 0, 0.3, 1}, 0}};
    case CanvasLayout::thirds:
        return {{"left", {0, 0, 1.0 / 3, 1}, 0}, {"middle", {1.0 / 3, 0, 1.0 / 3, 1}, 0}, {"right", {2.0 / 3, 0, 1.0 / 3, 1}, 0}};
    }
    return {kStage};
}

std::optional<CanvasLayout> canvasLayoutNamed(const std::string& name) {
    if (auto layout = CanvasLayouts::fromRawValue(name)) return layout;
    static const std::map<std::string, CanvasLayout> aliases = [] {
        std::map<std::string, CanvasLayout> out;
        for (CanvasLayout layout : CanvasLayouts::allCases) out.emplace(CanvasLayouts::alias(layout), layout);
        return out;
    }();
    if (auto it = aliases.find(name); it != aliases.end()) return it->second;
    return std::nullopt;
}

const std::map<std::string, std::string>& slotAliases() {
    static const std::map<std::string, std::string> aliases = {
        {"main", "stage"}, {"inset", "corner"}, {"sidebar", "panel"}, {"center", "middle"}};
    return aliases;
}

}  // namespace klavora::editor
