// A library item dropped on its target: an effect on a clip, a transition at a cut, a solid
// colour clip on a lane. Every refusal leaves the timeline as it was.

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/effects/TransitionCatalogue.h"
#include "KlavoraEditor/core/text/TitlePresetCatalog.h"
#include "KlavoraEditor/core/model/ClipPlacementMutation.h"
#include "KlavoraEditor/engine/derived/SolidFill.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/LaneDropPlan.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"
#include "KlavoraEditor/ui/timeline/drops/TimelineDropCoordinator.h"
#include "KlavoraEditor/ui/timeline/geometry/SequenceSurfacePort.h"

namespace klavora::editor {
namespace {

constexpr const char* kAddColorAction = "Add Color";

void selectOnly(EditorSession& session, const std::string& clipId) {
    session.selectedClipIds.set({clipId});
    session.selectedGap.set(std::nullopt);
    session.setSelectedTimelineRange(std::nullopt);
}

// The solid colour clip's edit; false when refused.
bool placeSolidColor(EditorSession& session, const TimelineLibraryDragPayload::SolidColorItem& color,
                     const TimelineLibraryDropTarget::SolidColorTarget& target, SequenceSurfacePort& view) {
    if (!colorComponentsFromHex(color.hex)) return false;
    const Timeline& timeline = session.activeTimeline();
    const auto [width, height] = SolidFill::pixelSize(static_cast<SolidFillAspect>(static_cast<int>(color.aspect)),
                                                      timeline.width, timeline.height);
    if (width < 1 || height < 1) return false;
    const auto bounds = session.trackZoneBounds();
    const LaneDropTarget lane = visualDropLane(target.cursor, timeline.tracks, static_cast<int64_t>(bounds.count),
                                               static_cast<int64_t>(bounds.boundary));
    const int64_t start = std::max<int64_t>(target.frame, 0);
    const int64_t length = TimelineLibraryDrop::libraryClipFrames(timeline);
    if (start > kSupportedTimelineFrames - length) {
        session.showMediaPanelToast(ClipPlacement::kNoRoomMessage);
        view.beep();
        return false;
    }
    const std::string name = TimelineLibraryDrop::trimmed(color.name);
    std::optional<std::string> placed;
    session.applyClipMutation(kAddColorAction, true, false, [&] {
        placed = session.placeSolidColorClip(lane.index, lane.isNewTrack(), start, length, width, height, color.hex, name);
    });
    if (!placed) return false;
    selectOnly(session, *placed);
    session.revealInspector(InspectorDestination::video);
    return true;
}

}  // namespace

bool TimelineDropCoordinator::commitLibraryDrop(const TimelineLibraryDragPayload& payload, QPointF location) {
    using P = TimelineLibraryDragPayload;
    using T = TimelineLibraryDropTarget;
    EditorSession& editor = session();
    const auto target = TimelineLibraryDrop::resolve(payload, editor.activeTimeline(), view_.geometry(), location);
    if (librarySession_.clear()) redisplay();
    if (!target) {
        redisplay();
        return false;
    }
    std::optional<std::string> clipId;
    if (const auto* effect = std::get_if<T::EffectTarget>(&target->target)) clipId = effect->clipId;
    if (const auto* cut = std::get_if<T::TransitionTarget>(&target->target)) clipId = cut->incomingClipId;
    if (clipId) selectOnly(editor, *clipId);

    bool taken = false;
    if (const auto* effect = std::get_if<P::EffectItem>(&payload.item)) {
        const EffectRule* rule = clipId ? EffectRule::find(effect->effectId) : nullptr;
        if (!rule) return false;
        // The effects browser keeps no preset cards, so the rule's own name and defaults apply.
        editor.applyLibraryEffect(effect->effectId, {}, {*clipId}, "Add " + rule->displayName);
        taken = true;
    } else if (const auto* transition = std::get_if<P::TransitionItem>(&payload.item)) {
        if (!clipId) return false;
        const std::string action =
            transition->kind ? "Set " + std::string(transitionDisplayName(*transition->kind)) : std::string("Remove Transition");
        editor.applyLibraryTransition(transition->kind, {*clipId}, action);
        taken = true;
    } else if (const auto* color = std::get_if<P::SolidColorItem>(&payload.item)) {
        const auto* lane = std::get_if<T::SolidColorTarget>(&target->target);
        if (!lane || !placeSolidColor(editor, *color, *lane, view_)) return false;
        taken = true;
    } else if (const auto* title = std::get_if<P::TitleItem>(&payload.item)) {
        const auto* lane = std::get_if<T::TitleTarget>(&target->target);
        const TitlePreset* preset = titlePresetWithID(title->presetId);
        if (!lane || !preset) return false;
        const Timeline& timeline = editor.activeTimeline();
        const int64_t start = std::max<int64_t>(lane->frame, 0);
        const LaneDropTarget titleTrack =
            TimelineLibraryDrop::titleLane(lane->cursor, timeline, start, TimelineLibraryDrop::libraryClipFrames(timeline));
        // The only refusal (no room before the timeline's end) shows its notice and beeps in the session.
        if (!editor.addTextClipFromPreset(*preset, start, titleTrack)) return false;
        taken = true;
    }
    if (!taken) return false;
    redisplay();
    return true;
}

}  // namespace klavora::editor
