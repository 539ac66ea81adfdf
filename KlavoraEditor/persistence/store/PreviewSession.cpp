#include "KlavoraEditor/persistence/store/PreviewSession.h"

namespace klavora::editor {

const Timeline* PreviewSession::activeTimeline() const {
    const auto& list = timelines();
    for (const auto& timeline : list)
        if (timeline.id == activeTimelineId()) return &timeline;
    return list.empty() ? nullptr : &list.front();
}

}  // namespace klavora::editor
