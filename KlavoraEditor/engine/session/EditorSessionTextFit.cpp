// Text clips keep boxes that fit their text: every edit that changes a title's text, style or
// canvas refits it through the model's hook, and the text inspector refits live while typing.

#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor {

void EditorSession::applyTextStyle(Clip& clip, double canvasWidth, double canvasHeight) const {
    fitTextBox(clip, canvasWidth, canvasHeight, textMeasurer ? textMeasurer : TextMeasurer(platform::textlayout::measureText));
}

void EditorSession::refitTextClipLive(const std::string& clipId) {
    const Timeline& active = activeTimeline();
    auto location = clipLocation(clipId);
    if (!location) return;
    Clip refitted = active.tracks[location->trackIndex].clips[location->clipIndex];
    const Clip before = refitted;
    if (!fitTextBox(refitted, static_cast<double>(active.width), static_cast<double>(active.height),
                    textMeasurer ? textMeasurer : TextMeasurer(platform::textlayout::measureText)))
        return;
    if (!dragBefore.count(clipId)) {
        SessionChange change(*this, SessionProperty::dragBefore);
        dragBefore[clipId] = before;
    }
    {
        SessionChange change(*this, SessionProperty::timelines);
        activeTimeline().tracks[location->trackIndex].clips[location->clipIndex] = std::move(refitted);
    }
    bumpRenderRevision();
    bumpProjectRevision();
    if (playbackEngine) playbackEngine->makeVideoComposition();
}

} // namespace klavora::editor
