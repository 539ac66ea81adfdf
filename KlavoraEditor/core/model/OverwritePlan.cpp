#include "KlavoraEditor/core/model/OverwritePlan.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <cmath>

namespace klavora::editor {

std::vector<OverwritePlan::Action> OverwritePlan::make(const std::vector<Clip>& clips, int64_t start, int64_t end) {
    std::vector<Action> actions;
    if (start >= end) return actions;
    for (const Clip& clip : clips) {
        const int64_t clipStart = clip.startFrame;
        const int64_t clipEnd = clip.startFrame + clip.durationFrames;
        if (!(clipStart < end && start < clipEnd)) continue;
        const auto sourceAdvance = [&](int64_t frames) {
            return clip.trimStartFrame + static_cast<int64_t>(std::llround(clip.speed * static_cast<double>(frames)));
        };
        if (clipStart >= start && clipEnd <= end) {
            actions.emplace_back(Remove{clip.id});
        } else if (clipStart < start && clipEnd <= end) {
            actions.emplace_back(TrimEnd{clip.id, start - clipStart});
        } else if (clipStart >= start) {
            actions.emplace_back(TrimStart{clip.id, end, sourceAdvance(end - clipStart), clipEnd - end});
        } else {
            actions.emplace_back(Split{clip.id, start - clipStart, makeUuidString(), end, sourceAdvance(end - clipStart),
                                       clipEnd - end});
        }
    }
    return actions;
}

} // namespace klavora::editor
