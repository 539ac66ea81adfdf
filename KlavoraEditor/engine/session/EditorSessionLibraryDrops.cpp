// The edits behind library items: an effect or a transition given to clips, and a solid colour
// clip placed on a lane; plus the shared report of a refused ripple edit.

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/ClipOverwriteMutation.h"
#include "KlavoraEditor/core/model/ClipPropertyCatalogue.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cctype>

namespace klavora::editor {
namespace {

constexpr const char* kSolidColorName = "Solid Color";

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

bool EditorSession::applyLibraryEffect(const std::string& effectId, const std::map<std::string, double>& values,
                                       const std::vector<std::string>& clipIds, const std::string& actionName) {
    const EffectRule* rule = EffectRule::find(effectId);
    if (!rule) return false;
    Effect prototype = makeDefaultEffect(*rule);
    for (const auto& [key, value] : values) prototype.params[key] = EffectSetting{value, std::nullopt, std::nullopt, std::nullopt};
    const auto& order = canonicalEffectOrder();
    const bool changed = ClipProperty::applyEdit(*this, clipIds, [&](Clip& clip) {
        Effect effect = prototype;
        effect.id = makeUuidString();  // every clip gets an effect of its own
        ClipProperty::effectDropEdit(effect, order)(clip);
    });
    if (changed) {
        setUndoActionName(actionName);
        trackUsage("effectAdded", {{"effect", effectId}});
    }
    for (const std::string& id : clipIds) {
        const Clip* clip = findClip(id);
        if (!clip || clip->mediaType == MediaKind::audio || clip->mediaType == MediaKind::text) continue;
        revealInspector(InspectorDestination::effects);
        break;
    }
    return changed;
}

bool EditorSession::applyLibraryTransition(std::optional<TransitionKind> kind, const std::vector<std::string>& clipIds,
                                           const std::string& actionName) {
    const bool changed = ClipProperty::applyEdit(*this, clipIds, ClipProperty::transitionDropEdit(kind));
    if (changed) {
        setUndoActionName(actionName);
        if (kind) trackUsage("transitionPlaced", {{"kind", std::string(transitionKindString(*kind))}});
    }
    for (const std::string& id : clipIds) {
        const Clip* clip = findClip(id);
        if (!clip || clip->mediaType == MediaKind::audio || clip->mediaType == MediaKind::text ||
            clip->mediaType == MediaKind::sequence)
            continue;
        revealInspector(InspectorDestination::video);
        break;
    }
    return changed;
}

std::optional<std::string> EditorSession::placeSolidColorClip(int64_t laneIndex, bool newLane, int64_t startFrame,
                                                              int64_t durationFrames, int64_t width, int64_t height,
                                                              const std::string& hex, const std::string& name) {
    if (newLane) laneIndex = static_cast<int64_t>(addTrack(MediaKind::video, laneIndex));
    if (laneIndex < 0 || laneIndex >= static_cast<int64_t>(activeTimeline().tracks.size())) return std::nullopt;
    const auto track = static_cast<std::size_t>(laneIndex);
    ClipOverwrite::apply(*this, track, startFrame, startFrame + durationFrames, false);

    Clip clip;
    clip.id = makeUuidString();
    clip.mediaRef = "";
    clip.mediaType = MediaKind::image;
    clip.sourceClipType = MediaKind::image;
    clip.startFrame = startFrame;
    clip.durationFrames = durationFrames;
    clip.transform = fittedTransform(width, height, activeTimeline().width, activeTimeline().height);
    clip.solidColorHex = upperCased(hex);
    clip.solidColorName = name.empty() ? std::string(kSolidColorName) : name;
    clip.solidColorWidth = width;
    clip.solidColorHeight = height;
    const std::string id = clip.id;
    {
        SessionChange change(*this, SessionProperty::timelines);
        activeTimeline().tracks[track].clips.push_back(std::move(clip));
    }
    bumpRenderRevision();
    bumpProjectRevision();
    sortClipsOfActiveTrack(track);
    pruneEmptyTracks();
    return id;
}

void EditorSession::reportRippleRefusal(const std::string& message) {
    showMediaPanelToast(message, LibraryToast::Kind::warning);  // an equal notice is not posted again
    beep();
    EditorLog::write(EditorLog::Level::info, "session", "ripple refused: " + message);
}

}  // namespace klavora::editor
