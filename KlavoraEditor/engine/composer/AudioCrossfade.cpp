#include "KlavoraEditor/engine/composer/AudioCrossfade.h"

#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"

#include <algorithm>

namespace klavora::editor {

std::vector<LinkedAudioCrossfade> AudioCrossfade::plan(const std::vector<Clip>& clips, std::int64_t outgoingTrackIndex) {
    std::vector<const Clip*> ordered;
    ordered.reserve(clips.size());
    for (const Clip& clip : clips) ordered.push_back(&clip);
    return plan(std::move(ordered), outgoingTrackIndex);
}

std::vector<LinkedAudioCrossfade> AudioCrossfade::plan(std::vector<const Clip*> ordered, std::int64_t outgoingTrackIndex) {
    std::vector<LinkedAudioCrossfade> out;
    TimelineComposer::sortClipPointersByStartFrame(ordered);
    for (std::size_t i = 1; i < ordered.size(); ++i) {
        const Clip& earlier = *ordered[i - 1];
        const Clip& later = *ordered[i];
        if (later.audioCrossfadeFrames < 1 || earlier.endFrame() != later.startFrame) continue;
        auto handle = clipContinuation(earlier, later.startFrame, std::min(later.audioCrossfadeFrames, later.durationFrames),
                                       "#crossfade-handle");
        if (!handle) continue;
        out.push_back({later.id, outgoingTrackIndex, *handle, handle->durationFrames});
    }
    return out;
}

}  // namespace klavora::editor
