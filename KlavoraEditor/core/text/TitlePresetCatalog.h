#pragma once
// The built-in title presets: ready-made text clip recipes (words, style, optional motion and a
// place on the canvas) that the text palette adds at the playhead and the timeline takes as drops.
// They live only in the program; a project keeps the text clip made from one. Also the placement
// rule that turns a preset's measured box into its top-left corner on a canvas, and the sample
// clip from which a preset's thumbnail is drawn.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/TextMotion.h"
#include "KlavoraEditor/core/model/TextStyle.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::editor {

struct TitlePreset {
    enum class Placement { center, upperCenter, upperLeading, lowerCenter, lowerLeading };

    std::string id;
    std::string name;
    std::string insertContent;
    TextStyle style;
    std::optional<TextMotion::Preset> animation;
    Placement placement = Placement::center;
    double previewFontSize = 0;
    std::string sampleCaptionText;
};

// The three sections in palette order, each built once.
const std::vector<TitlePreset>& titlePresetTitles();
const std::vector<TitlePreset>& titlePresetStyles();
const std::vector<TitlePreset>& titlePresetAnimated();
const std::vector<TitlePreset>& allTitlePresets();  // titles, styles, animated
// Exact, case-sensitive identifier.
const TitlePreset* titlePresetWithID(std::string_view id);

// The box of a text in a style as shares of the canvas (width, height); measured by the caller.
using TitleBoxMeasure = std::function<std::pair<double, double>(const std::string& text, const TextStyle& style,
                                                                double canvasWidth, double canvasHeight)>;

// The box's top-left corner as shares of the canvas for a box of these shares; none for `center`.
std::optional<std::pair<double, double>> titlePlacementOrigin(TitlePreset::Placement placement, double boxWidthShare,
                                                              double boxHeightShare);

// The per-word frame count a preset's motion gets on a timeline of this rate when added as a title.
std::int64_t titleMotionWordFrames(TextMotion::Preset animation, double fps);

// The sample clip a thumbnail is drawn from, on a 1920 x 1080 canvas.
Clip makeTitlePreviewClip(const TitlePreset& preset, TextMotion::Preset animation, const TitleBoxMeasure& measure);

}  // namespace klavora::editor
