// Audio crossfades after edits: every outermost edit ends with the crossfades of the edited timelines
// reconciled against the state before it, inside the same undo step.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/audio/AudioCrossfade.h"

namespace klavora::editor {

std::optional<std::vector<Timeline>> EditorSession::reconcileAudioCrossfades(const std::vector<Timeline>& before,
                                                                             const std::vector<Timeline>& after) {
    std::optional<std::vector<Timeline>> corrected;
    for (std::size_t i = 0; i < after.size(); ++i) {
        auto earlier = std::find_if(before.begin(), before.end(), [&](const Timeline& t) { return t.id == after[i].id; });
        // A timeline that did not exist before the edit has no cuts to keep.
        auto fixed = AudioCrossfadeMutation::reconcile(earlier != before.end() ? *earlier : Timeline{}, after[i]);
        if (!fixed) continue;
        if (!corrected) corrected = after;
        (*corrected)[i] = std::move(*fixed);
    }
    return corrected;
}

}  // namespace klavora::editor
