#include "KlavoraEditor/core/effects/MaskValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace klavora::editor {

namespace {

double size(double v) { return std::isfinite(v) ? std::clamp(v, 0.001, 1.0) : 0.001; }
double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

} // namespace

Mask clampedMask(MaskShape shape, bool inverted, double centerX, double centerY, double width, double height,
                 double feather, double strength, double cornerRadius) {
    Mask mask;
    mask.shape = shape;
    mask.inverted = inverted;
    mask.centerX = centerX;
    mask.centerY = centerY;
    mask.width = size(width);
    mask.height = size(height);
    mask.feather = unit(feather);
    mask.strength = unit(strength);
    mask.cornerRadius = unit(cornerRadius);
    return mask;
}

std::string hexRGBText(const TextStyle::RGBA& color) {
    auto byte = [](double c) { return static_cast<int>(std::clamp(std::round(c * 255), 0.0, 255.0)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(color.r), byte(color.g), byte(color.b));
    return text;
}

} // namespace klavora::editor
