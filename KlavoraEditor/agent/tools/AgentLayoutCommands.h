#pragma once
// canvas_arrange: the active timeline's picture laid out in a canvas layout, either with new
// clips of library media on new tracks, one per slot, or with clips already on the timeline, each
// framed into its slot (cover or fit, pushed toward an anchor).

#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/Crop.h"
#include "KlavoraEditor/core/model/Transform.h"
#include "KlavoraEditor/engine/canvas/CanvasLayouts.h"

#include <functional>
#include <string>
#include <vector>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentLayoutCommands {

struct SlotAnchor {
    double x = 0.5;
    double y = 0.5;
};
enum class SlotFit { fill, fit };

// The transform and crop that put the clip's picture into the slot.
std::pair<Transform, Crop> slotFraming(const EditorSession& session, const Clip& clip, const SlotRect& rect, SlotAnchor anchor,
                                       SlotFit fit);
// The transform whose cropped picture covers the rectangle exactly.
Transform transformCoveringRect(const SlotRect& rect, const Crop& crop);

ToolReply canvasArrange(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                        const std::function<void(const std::vector<std::string>&)>& hook = {});
void addTools(AgentToolTable& table);

}  // namespace AgentLayoutCommands
}  // namespace klavora::editor
