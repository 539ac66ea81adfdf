#include "KlavoraEditor/ui/timeline/pane/SurfaceRenderKey.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor {

SurfaceRenderKey SurfaceRenderKey::of(const EditorSession& session) {
    SurfaceRenderKey key;
    key.revision = session.timelineRenderRevision;
    key.zoomScale = session.zoomScale();
    key.selectedClipIds = session.selectedClipIds();
    key.selectedTimelineRange = session.selectedTimelineRange();
    key.pendingReplacements = session.pendingReplacements();
    for (const auto& asset : session.libraryAssets())
        if (asset->isGenerationInProgress()) key.generatingAssetIds.insert(asset->id);
    return key;
}

}  // namespace klavora::editor
