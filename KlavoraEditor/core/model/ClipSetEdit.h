#pragma once
// One fixed change applied to a set of clips of the active timeline as one undo step under the
// caller's name (link, unlink, attach or detach audio, pitch, trim, blade).

#include "KlavoraEditor/core/model/ClipPropertyMutation.h"

#include <set>
#include <string>

namespace klavora::editor::ClipProperty {

// Every clip of the set is changed and snapshotted (even when the change leaves it equal) in
// timeline order; one undo step named `actionName` when any clip matched.
void editClipSet(EditingSession& session, const std::set<std::string>& clipIds, const std::string& actionName,
                 const Edit& edit);
inline void editClips(EditingSession& session, const std::set<std::string>& clipIds, const std::string& actionName,
                      const Edit& edit) {
    editClipSet(session, clipIds, actionName, edit);
}

// "Link" or "Blade" callers.
void setLinkGroup(EditingSession& session, const std::set<std::string>& clipIds, const std::string& actionName,
                  const std::optional<std::string>& linkGroupId);
void unlink(EditingSession& session, const std::set<std::string>& clipIds);                 // "Unlink"
void detachAudioFromSelection(EditingSession& session, const std::set<std::string>& clipIds);  // "Detach Audio"
void setAudioAttached(EditingSession& session, const std::set<std::string>& clipIds, bool attached);
void setPreservesPitch(EditingSession& session, const std::set<std::string>& clipIds, bool preserve);

// The "Trim Clip" edit: a new end trim and duration, with the retimed speed when the clip is curved.
void trimClipEdit(Clip& clip, int64_t newTrimEnd, const Clip& planned, const std::optional<Clip::RetimedTrim>& retimed,
                  int64_t newDuration);
void trimClip(EditingSession& session, const std::string& clipId, int64_t newTrimEnd, const Clip& planned,
              const std::optional<Clip::RetimedTrim>& retimed, int64_t newDuration);

// The picture clip linked to an audio clip that shows the same media; none otherwise.
std::optional<Clip> linkedVisualPartner(const EditingSession& session, const Clip& clip);

} // namespace klavora::editor::ClipProperty
