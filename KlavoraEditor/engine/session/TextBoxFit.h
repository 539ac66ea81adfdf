#pragma once
// A text clip's box on the canvas follows its text: measured in the clip's style at the canvas's
// scale, with allowances for the border and the shadow, the edge its alignment anchors kept.

#include "KlavoraEditor/core/model/Clip.h"
#include "platform/textlayout/text_layout.h"

#include <functional>

namespace klavora::editor {

using TextMeasurer = std::function<platform::textlayout::TextExtent(const platform::textlayout::TextLayoutRequest&)>;

// Refits the clip's box for a canvas in pixels; true when it changed (always false for clips that
// are not text). Rotation and flips stay.
bool fitTextBox(Clip& clip, double canvasWidth, double canvasHeight, const TextMeasurer& measure);

// What the style asks of the layout, for text at this canvas height (the style's size is meant
// for a canvas 1080 pixels high).
platform::textlayout::TextLayoutRequest textBoxLayoutRequest(const Clip& clip, double canvasWidth, double canvasHeight);

} // namespace klavora::editor
