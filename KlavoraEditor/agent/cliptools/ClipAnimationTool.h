#pragma once
// clips_animate: replaces, or clears, the whole keyframe animation of one property of one clip as
// one undoable agent edit. Rows are [frame, value..., interp?] with clip-relative frames; every row
// is checked before the clip changes.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/core/model/KeyframeSeries.h"

#include <optional>
#include <string>
#include <variant>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

enum class AnimationProperty { volume, opacity, rotation, position, scale, crop };

std::optional<AnimationProperty> parseAnimationProperty(const std::string& text);

// The checked keys of the property's value kind; frames are checked against the clip's length.
using AnimationKeys = std::variant<ScalarSeries, PairSeries, CropSeries>;
AnimationKeys parseAnimationRows(AnimationProperty property, const nlohmann::json& rows, std::int64_t clipLength);

ToolReply clipsAnimate(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router);

}  // namespace klavora::editor
