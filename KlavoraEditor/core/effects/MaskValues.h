#pragma once
// Masks built in code (recording layouts, tools): the clamping constructor; and the text form of a
// colour the colour palette names custom colours with.

#include "KlavoraEditor/core/model/Mask.h"
#include "KlavoraEditor/core/model/TextStyle.h"

#include <string>

namespace klavora::editor {

// Centre kept; width and height 0.001...1 (0.001 when not finite); feather, strength and corner
// radius 0...1 (0 when not finite).
Mask clampedMask(MaskShape shape, bool inverted, double centerX, double centerY, double width, double height,
                 double feather, double strength, double cornerRadius);
// "#RRGGBB", each component rounded to 0...255; alpha dropped.
std::string hexRGBText(const TextStyle::RGBA& color);

} // namespace klavora::editor
