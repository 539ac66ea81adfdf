// In and out marks of the selected timeline range, the side panels of the project window with
// their one-shot requests, the clips the stage handles act on, and the stored workspace defaults.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr const char* kRetimeRippleKey = "retimeRipple";

// The selected clips on tracks that show pictures, in track order, then clip order.
std::vector<const Clip*> selectedPictureClips(const Timeline& timeline, const std::set<std::string>& selected) {
    std::vector<const Clip*> found;
    for (const Track& track : timeline.tracks) {
        if (track.type == MediaKind::audio) continue;
        for (const Clip& clip : track.clips) {
            if (selected.count(clip.id)) found.push_back(&clip);
        }
    }
    return found;
}

} // namespace

void EditorSession::markRangeIn(int64_t frame, bool useStagePlayhead) {
    const int64_t at = std::max<int64_t>(useStagePlayhead ? playheadState().timelineFrame : frame, 0);
    const auto& range = selectedTimelineRange();
    setSelectedTimelineRange(SequenceRangeSelection{at, range ? range->endFrame : at});
}

void EditorSession::markRangeOut(int64_t frame, bool useStagePlayhead) {
    const int64_t at = std::max<int64_t>(useStagePlayhead ? playheadState().timelineFrame : frame, 0);
    const auto& range = selectedTimelineRange();
    setSelectedTimelineRange(SequenceRangeSelection{range ? range->startFrame : at, at});
}

void EditorSession::toggleProductionDrawer() { setProductionDrawerVisible(!productionDrawerVisible()); }

void EditorSession::toggleContextDock() { setContextDockVisible(!contextDockVisible()); }

void EditorSession::showMediaTab() {
    if (!productionDrawerVisible()) setProductionDrawerVisible(true);
    raiseRequest(mediaPanelShowMediaTabTick);
    scheduleMissingMediaRefresh();
}

std::optional<Clip> EditorSession::stageTransformTarget() const {
    if (activePreviewTab() || selectedClipIds().empty()) return std::nullopt;
    auto clips = selectedPictureClips(activeTimeline(), selectedClipIds());
    if (clips.empty()) return std::nullopt;
    return *clips.front();
}

std::optional<Clip> EditorSession::stageEditTarget() const {
    if (activePreviewTab() || selectedClipIds().empty()) return std::nullopt;
    std::optional<Clip> candidate;
    for (const Clip* clip : selectedPictureClips(activeTimeline(), selectedClipIds())) {
        if (clip->mediaType == MediaKind::text) continue;
        if (candidate) return std::nullopt;  // the crop handles act on one clip only
        candidate = *clip;
    }
    return candidate;
}

bool EditorSession::storedFlag(const std::string& key, bool defaultValue) const {
    auto stored = defaults_->value(key);
    if (stored && std::holds_alternative<bool>(*stored)) return std::get<bool>(*stored);
    return defaultValue;
}

RetimeRipple EditorSession::storedRetimeRipple() const {
    return defaults_->stringValue(kRetimeRippleKey) == std::optional<std::string>("overwrite") ? RetimeRipple::overwrite
                                                                                               : RetimeRipple::ripple;
}

} // namespace klavora::editor
