#include "KlavoraEditor/core/model/ClipSetEdit.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor {

const AttachedAudioIndex& EditorSession::attachedAudioIndex() const {
    if (!attachedAudioIndexCache || attachedAudioIndexCache->first != timelineRenderRevision)
        attachedAudioIndexCache.emplace(timelineRenderRevision, attachedAudioIndexOf(activeTimeline()));
    return attachedAudioIndexCache->second;
}

std::optional<Clip> EditorSession::attachedAudioPartner(const Clip& videoClip) const {
    const auto& partners = attachedAudioIndex().partnerByVideoId;
    auto found = partners.find(videoClip.id);
    if (found == partners.end()) return std::nullopt;
    return found->second;
}

std::set<std::string> EditorSession::clipIdsWithAttachedAudio(const std::string& clipId) const {
    std::set<std::string> ids{clipId};
    if (auto found = clip(clipId))
        if (auto partner = attachedAudioPartner(*found)) ids.insert(partner->id);
    return ids;
}

std::optional<Clip> EditorSession::alignedAudioPartnerOf(const Clip& clip) const {
    if (!clip.linkGroupId) return std::nullopt;
    return alignedAudioPartner(clip, audioClipsByGroup(activeTimeline()));
}

std::set<std::string> EditorSession::linkedPartnersOutside(const std::set<std::string>& clipIds) const {
    const LinkGroupIndex index = linkGroupIndex(activeTimeline().tracks);
    std::set<std::string> outside;
    for (const std::string& id : clipIds)
        for (const std::string& partner : linkedPartnerIds(id, index))
            if (!clipIds.contains(partner)) outside.insert(partner);
    return outside;
}

bool EditorSession::canLinkSelection() const {
    const std::set<std::string>& selected = selectedClipIds();
    if (selected.size() < 2) return false;
    std::set<MediaKind> kinds;
    std::set<std::string> groups;
    int64_t ungrouped = 0;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) {
            if (!selected.contains(clip.id)) continue;
            kinds.insert(clip.mediaType);
            if (clip.linkGroupId) groups.insert(*clip.linkGroupId);
            else ++ungrouped;
        }
    }
    if (kinds.size() < 2) return false;
    return ungrouped > 0 || groups.size() != 1;
}

bool EditorSession::selectionHasLinkedClip() const {
    const std::set<std::string>& selected = selectedClipIds();
    for (const Track& track : activeTimeline().tracks)
        for (const Clip& clip : track.clips)
            if (clip.linkGroupId && selected.contains(clip.id)) return true;
    return false;
}

bool EditorSession::isClipLinked(const std::string& clipId) const {
    const Clip* found = findClip(clipId);
    return found && found->linkGroupId;
}

void EditorSession::unlinkSelection(const std::set<std::string>& clipIds) {
    std::set<std::string> linked;
    for (const std::string& id : expandByLinkGroups(clipIds, linkGroupIndex(activeTimeline().tracks)))
        if (isClipLinked(id)) linked.insert(id);
    ClipProperty::unlink(*this, linked);
    selectedClipIds.set({});
}

void EditorSession::setAudioAttached(const std::string& clipId, bool attached) {
    // Detaching removes the flag instead of writing false, as stored projects expect.
    if (attached) ClipProperty::setAudioAttached(*this, {clipId}, true);
    else ClipProperty::detachAudioFromSelection(*this, {clipId});
}

void EditorSession::trimWithLinkedClips(const std::string& clipId, TrimSide side, int64_t delta, bool includeLinked) {
    if (!findClip(clipId)) return;
    std::vector<std::string> ids{clipId};
    if (includeLinked)
        for (const std::string& partner : linkedPartnerIds(clipId, linkGroupIndex(activeTimeline().tracks)))
            if (findClip(partner)) ids.push_back(partner);
    std::vector<TrimEdit> edits;
    for (const std::string& id : ids) {
        const auto [trimStart, trimEnd] = trimmedSourceRange(*findClip(id), side, delta);
        edits.push_back({id, trimStart, trimEnd});
    }
    rippleTrimEntry(edits);
}

} // namespace klavora::editor
