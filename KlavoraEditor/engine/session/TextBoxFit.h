#pragma once
// A text clip's box on the canvas follows its text: measured in the clip's style at the canvas's
// scale, with allowances for the border and the shadow, the edge its alignment anchors kept.

#include "KlavoraEditor/core/model/Clip.h"
#include "platform/textlayout/text_layout.h"

#include <functional>
#include <utility>

namespace klavora::editor {

using TextMeasurer = std::function<platform::textlayout::TextExtent(const platform::textlayout::TextLayoutRequest&)>;

// Refits the clip's box for a canvas in pixels; true when it changed (always false for clips that
// are not text). Rotation and flips stay.
bool fitTextBox(Clip& clip, double canvasWidth, double canvasHeight, const TextMeasurer& measure);
// The width and height that box takes, as shares of the canvas (pixels for a canvas side below 1),
// each at most 100.
std::pair<double, double> fittedTextBoxSize(const Clip& clip, double canvasWidth, double canvasHeight,
                                            const TextMeasurer& measure);

// The size of the clip's text laid out for the canvas (the style's size is meant for a canvas 1080
// pixels high), paragraph by paragraph, a blank text measured as a space.
platform::textlayout::TextExtent measureTextBox(const Clip& clip, double canvasWidth, double canvasHeight,
                                                const TextMeasurer& measure);
double textBoxPointSize(const TextStyle& style, double canvasHeight);
// The widest line: the style's wrap width, else 0.9 of the canvas; none for a decorated caption
// that sets no wrap width.
std::optional<double> textBoxMaxWidth(const Clip& clip, double canvasWidth);

} // namespace klavora::editor
