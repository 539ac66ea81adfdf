// One title from the text palette or a title dropped on the timeline: a four-second text clip made
// from a preset, measured on the canvas and placed where the preset puts it, as one undo step.

#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr int64_t kFrameLimit = 100'000'000;
constexpr double kTitleSeconds = 4;

}  // namespace

std::optional<std::string> EditorSession::addTextClipFromPreset(const TitlePreset& preset,
                                                                std::optional<int64_t> startFrame,
                                                                std::optional<LaneDropTarget> lane) {
    const auto [boxWidth, boxHeight] = titleBoxSize(preset.insertContent, preset.style);
    const auto origin = titlePlacementOrigin(preset.placement, boxWidth, boxHeight);
    std::optional<TextMotion> motion;
    if (preset.animation)
        motion = makeTextMotion(*preset.animation, titleMotionWordFrames(*preset.animation, activeTimeline().fps));
    auto id = insertTextClip(preset.insertContent, preset.style, motion, origin, startFrame, lane);
    if (!id) return std::nullopt;
    setUndoActionName("Add " + preset.name);
    revealInspector(InspectorDestination::text);
    return id;
}

std::optional<std::string> EditorSession::insertTextClip(const std::string& text, const TextStyle& style,
                                                         std::optional<TextMotion> motion,
                                                         std::optional<std::pair<double, double>> origin,
                                                         std::optional<int64_t> startFrame,
                                                         std::optional<LaneDropTarget> lane) {
    const double fps = activeTimeline().fps;
    const int64_t duration = std::max<int64_t>(static_cast<int64_t>(std::trunc(kTitleSeconds * std::max(fps, 0.0))), 1);
    const int64_t start = std::max<int64_t>(startFrame.value_or(currentFrame()), 0);
    if (start > kFrameLimit - duration) {
        showMediaPanelToast("The timeline has no room left to add text here.");
        beep();
        return std::nullopt;
    }

    // Measured with the layout width of 0.9 of the canvas, whatever wrap width the style asks for.
    TextStyle measured = style;
    measured.wrapWidth.reset();
    const auto [w, h] = titleBoxSize(text, measured);
    double x = (1 - w) / 2;
    double y = (1 - h) / 2;
    if (origin) {
        x = w > 1 ? 0 : std::clamp(origin->first, 0.0, 1 - w);
        y = h > 1 ? 0 : std::clamp(origin->second, 0.0, 1 - h);
    }

    Clip clip;
    clip.id = makeUuidString();
    clip.mediaType = MediaKind::text;
    clip.sourceClipType = MediaKind::text;
    clip.startFrame = start;
    clip.durationFrames = duration;
    clip.transform = Transform{x + w / 2, y + h / 2, w, h, 0, false, false};
    clip.textContent = text;
    clip.textStyle = style;
    clip.textAnimation = std::move(motion);
    const std::string id = clip.id;

    applyClipMutation("Add Title", false, true, [&] {
        std::size_t track = 0;
        const auto trackCount = static_cast<int64_t>(activeTimeline().tracks.size());
        if (lane && !lane->isNewTrack() && lane->index >= 0 && lane->index < trackCount)
            track = static_cast<std::size_t>(lane->index);
        else
            track = addTrack(MediaKind::video, lane && lane->isNewTrack() ? lane->index : 0);
        editActiveTimeline([&](Timeline& timeline) { timeline.tracks[track].clips.push_back(clip); });
        sortClipsOfActiveTrack(track);
    });
    selectedClipIds.set({id});
    if (playbackEngine) makeVideoComposition();
    return id;
}

}  // namespace klavora::editor
