#pragma once
// A recipe's arrange may mix slots that bring new media with slots that reframe clips already on the
// timeline, which canvas_arrange takes only one at a time: each new medium is placed first on a new
// track (lowest slot first, so the tracks stack as the layout does), then every slot is arranged
// with clipIds in one reframing call.

#include <nlohmann/json.hpp>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

// True when the parameters were such a mix and are done; false leaves them to canvas_arrange.
// Throws ToolRefusal.
bool lowerMixedArrange(const nlohmann::json& parameters, EditorSession& working, AgentCommandRouter& router);

}  // namespace klavora::editor
