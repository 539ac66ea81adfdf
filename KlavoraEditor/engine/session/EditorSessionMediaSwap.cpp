// Media swap: the timeline's context menu marks a clip, and the next library item the user picks
// becomes what the clip (and its linked sound from the same file) plays, trims and place kept, as
// one undo step ("Replace Media").

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/model/ClipMediaReplacement.h"

#include <algorithm>
#include <cctype>

namespace klavora::editor {

std::string EditorSession::mediaKindLabel(MediaKind kind) {
    switch (kind) {
    case MediaKind::audio: return "audio";
    case MediaKind::image: return "image";
    case MediaKind::text: return "text";
    case MediaKind::video:
    case MediaKind::retiredAnimation:
    case MediaKind::sequence: return "video";
    }
    return "video";
}

void EditorSession::beginMediaSwap(const std::string& clipId) {
    const Clip* clip = findClip(clipId);
    if (!clip || clip->mediaType == MediaKind::retiredAnimation) return;
    pendingSwapClipId.set(clipId);
    showMediaTab();
}

std::optional<Clip> EditorSession::pendingSwapClip() const {
    const auto& id = pendingSwapClipId();
    if (!id) return std::nullopt;
    if (const Clip* clip = findClip(*id)) return *clip;
    return std::nullopt;
}

std::optional<std::string> EditorSession::pendingSwapClipMediaName() const {
    auto clip = pendingSwapClip();
    if (!clip) return std::nullopt;
    for (const auto& asset : libraryAssets()) {
        if (asset && asset->id == clip->mediaRef) return asset->name;
    }
    return std::nullopt;
}

void EditorSession::cancelMediaSwap() { pendingSwapClipId.set(std::nullopt); }

void EditorSession::completeMediaSwap(const LibraryAsset& asset) {
    auto pending = pendingSwapClip();
    if (!pending) {
        pendingSwapClipId.set(std::nullopt);
        return;
    }
    if (pending->mediaType != asset.type) {
        showMediaPanelToast("Can't replace this clip's media with that. Pick " + mediaKindLabel(pending->mediaType) +
                            " media instead.");
        return;
    }
    pendingSwapClipId.set(std::nullopt);
    if (asset.id == pending->mediaRef) return;
    const Clip* clip = findClip(pending->id);
    if (!clip || clip->mediaRef == asset.id) return;
    const std::set<std::string> clips = ClipProperty::linkedMediaGroup(clip->id, activeTimeline());
    applyClipMutation("Replace Media", true, false,
                      [&] { ClipProperty::replaceMedia(*this, clips, false, {}, std::nullopt, asset.id); });
}

} // namespace klavora::editor
