#pragma once
// The edits that inspector panes and library drops commit through ClipProperty::applyEdit, each
// with the commit's single "Edit Clip Property" undo step.

#include "KlavoraEditor/core/model/ClipPropertyMutation.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// Caption placement presets, top to bottom.
enum class CaptionPlacement { top, upperThird, center, lowerThird, bottom };

namespace ClipProperty {

inline constexpr int64_t kDefaultTransitionFrames = 15;

// Sets (or, without a kind, removes) the incoming transition; audio, text and sequence clips are
// left as they are.
Edit transitionDropEdit(std::optional<TransitionKind> kind);
// Turns on an effect of that type, or inserts a new one at its place in `canonicalOrder`; audio
// and text clips are left as they are.
Edit effectDropEdit(const Effect& effect, const std::vector<std::string>& canonicalOrder);
// Index at which an effect of `type` keeps `effects` in the canonical order; unknown types go last.
std::size_t effectInsertionIndex(const std::vector<Effect>& effects, const std::string& type,
                                 const std::vector<std::string>& canonicalOrder);
// Moves the top-left corner of the clip's frame; a keyframe at the playhead for keyed clips.
Edit positionEdit(const EditingSession& session, std::optional<double> x, std::optional<double> y);
// Places a caption's anchored edge at a fraction of the canvas height (text clips only).
Edit captionAnchorEdit(const EditingSession& session, TextStyle::VerticalAnchor anchor, double fraction,
                       double canvasWidth, double canvasHeight);
Edit captionPlacementEdit(const EditingSession& session, CaptionPlacement placement, double canvasWidth,
                          double canvasHeight);

void commitTransitionDrop(EditingSession& session, const std::vector<std::string>& clipIds,
                          std::optional<TransitionKind> kind);
void commitPosition(EditingSession& session, const std::vector<std::string>& clipIds, std::optional<double> x,
                    std::optional<double> y);  // step named "Set Position"
void commitCaptionOpacityPercent(EditingSession& session, const std::vector<std::string>& clipIds, double percent);
void commitTextOpacity(EditingSession& session, const std::vector<std::string>& clipIds, double opacity);

} // namespace ClipProperty
} // namespace klavora::editor
