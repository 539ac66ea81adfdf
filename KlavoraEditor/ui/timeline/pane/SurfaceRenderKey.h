#pragma once
// What decides whether the timeline surface must be redrawn after a session change: the render
// revision, the zoom, the selection, the marked range, the clips whose media is being replaced
// and the library items still being generated. Equal keys mean the drawing would not change.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace klavora::editor {

class EditorSession;

struct SurfaceRenderKey {
    int64_t revision = 0;
    double zoomScale = 0;
    std::set<std::string> selectedClipIds;
    std::optional<SequenceRangeSelection> selectedTimelineRange;
    std::set<std::string> pendingReplacements;
    std::set<std::string> generatingAssetIds;

    static SurfaceRenderKey of(const EditorSession& session);
    bool operator==(const SurfaceRenderKey&) const = default;
};

}  // namespace klavora::editor
