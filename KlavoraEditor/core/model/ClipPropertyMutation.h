#pragma once
// The one path by which property edits of clips reach the active timeline: live edits (no undo,
// the pre-gesture state kept in dragBefore), commits (one undo step "Edit Clip Property") and
// reverts. Ids not on the active timeline are skipped; nothing here throws.

#include "KlavoraEditor/core/model/ClipStateSnapshot.h"
#include "KlavoraEditor/core/model/EditingSession.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// What a commit of one clip works with.
struct ClipCommitResult {
    Clip current;      // the clip in the active timeline now
    Clip undoTarget;   // what undo returns to: the dragBefore entry, else current
    Clip replacement;  // what the commit writes
};

enum class FadeSide { left, right };

namespace ClipProperty {

using Edit = std::function<void(Clip&)>;

inline constexpr const char* kEditActionName = "Edit Clip Property";
inline constexpr double kPlaybackRebuildDelay = 0.12;

// Replaces the clip with that id in the active timeline; nothing when it is not there.
void writeClip(EditingSession& session, const Clip& clip, const std::string& clipId);

// Live edit of one clip: the first one of a gesture remembers the clip in dragBefore. Returns the
// clip as written, or none when the clip is not on the active timeline.
std::optional<Clip> editLive(EditingSession& session, const std::string& clipId, const Edit& edit);
inline std::optional<Clip> previewClip(EditingSession& session, const std::string& clipId, const Edit& edit) {
    return editLive(session, clipId, edit);
}
// After a live edit: a delayed rebuild for non-text clips that want one, else a new video composition.
void refreshPlayback(EditingSession& session, const std::optional<Clip>& clip, bool rebuild);

// Live edits of several clips, with one playback refresh afterwards.
void previewEdit(EditingSession& session, const std::vector<std::string>& clipIds, bool rebuildOtherClips,
                 const Edit& edit);
// Opacity slider in percent: removes the opacity keyframes.
void previewOpacityPercent(EditingSession& session, const std::vector<std::string>& clipIds, bool rebuildOtherClips,
                           double percent);
// Opacity slider 0...1: keeps the opacity keyframes.
void previewOpacity(EditingSession& session, const std::vector<std::string>& clipIds, bool rebuildOtherClips,
                    double opacity);

// First half of a commit: takes the dragBefore entry; none when the clip is not there.
std::optional<ClipCommitResult> takeCommit(EditingSession& session, const std::string& clipId);
// Completes a commit produced by `produce` and names its undo step `actionName`. A commit that
// registers no step renames nothing, so the previous step keeps its own name.
void commitClipEdit(EditingSession& session, const std::string& clipId, const std::string& actionName,
                    const std::function<std::optional<ClipCommitResult>()>& produce);

// Commit of an edit over several clips: one undo step for every clip that ended up different from
// its pre-gesture state. True when a step was registered.
bool applyEdit(EditingSession& session, const std::vector<std::string>& clipIds, const Edit& edit);
// The same commit of a text-style change (text and caption inspectors).
void applyTextStyleEdit(EditingSession& session, const std::vector<std::string>& clipIds,
                        const std::function<void(TextStyle&)>& change, bool forceRefit, double canvasWidth,
                        double canvasHeight);
// End of a text resize on the stage.
void commitTextScale(EditingSession& session, const std::string& clipId, double fontScale, bool refit);

// Put the pre-gesture state back without undo.
void revertPreview(EditingSession& session, const std::string& clipId);
void revertPreviews(EditingSession& session, const std::vector<std::string>& clipIds);
inline void revertLive(EditingSession& session, const std::string& clipId) { revertPreview(session, clipId); }
inline void revertLiveMany(EditingSession& session, const std::vector<std::string>& clipIds) {
    revertPreviews(session, clipIds);
}

// The single-clip undo step: writes `apply` and registers the opposite step.
void registerEditUndo(EditingSession& session, const std::string& clipId, const Clip& apply, const Clip& other);
// Writes each snapshot back, registers the opposite step under the same name.
void applySnapshots(EditingSession& session, const std::vector<ClipStateSnapshot>& apply,
                    const std::vector<ClipStateSnapshot>& opposite, const std::string& actionName);

// Runs `commit` once after `delaySeconds` without a newer scheduling under the same key.
void scheduleDebouncedCommit(EditingSession& session, const std::string& key, double delaySeconds,
                             std::function<void(EditingSession&)> commit);
void cancelDebouncedCommit(EditingSession& session, const std::string& key);

// The family of live edits.
std::optional<Clip> editLiveOpacity(EditingSession& session, const std::string& clipId, double opacity);
std::optional<Clip> editLiveRotation(EditingSession& session, const std::string& clipId, double degrees);
std::optional<Clip> editLiveVolumeDecibels(EditingSession& session, const std::string& clipId, double decibels);
std::optional<Clip> editLiveScaleWidth(EditingSession& session, const std::string& clipId, double width);
std::optional<Clip> editLiveMaskCornerRadius(EditingSession& session, const std::string& clipId, double radius);
std::optional<Clip> editLiveAudioPan(EditingSession& session, const std::string& clipId, double pan);
std::optional<Clip> editLiveFade(EditingSession& session, const std::string& clipId, FadeSide side, int64_t frames);
std::optional<Clip> editLiveTransitionLength(EditingSession& session, const std::string& clipId, int64_t frames);
std::optional<Clip> editLiveKeyframeMove(EditingSession& session, const std::string& clipId,
                                         KeyframedProperty property, int64_t fromFrame, int64_t toFrame);
std::optional<Clip> editLiveVolumeKeyframeMove(EditingSession& session, const std::string& clipId, int64_t fromFrame,
                                               int64_t toFrame, double value);
std::optional<Clip> editLiveCrop(EditingSession& session, const std::string& clipId, const Crop& crop);
std::optional<Clip> editLiveTransform(EditingSession& session, const std::string& clipId, double centerX,
                                      double centerY, double width, double height, double rotation);
std::optional<Clip> editLiveText(EditingSession& session, const std::string& clipId, const std::string& text);
std::optional<Clip> editLiveTextRefit(EditingSession& session, const std::string& clipId, const std::string& text,
                                      const Clip& reference, double canvasWidth, double canvasHeight);
std::optional<Clip> editLiveChromaKeyOff(EditingSession& session, const std::string& clipId);
std::optional<Clip> editLiveTextStyle(EditingSession& session, const std::string& clipId,
                                      const std::function<void(TextStyle&)>& change, bool forceRefit,
                                      double canvasWidth, double canvasHeight);

// Edits behind the family, on a clip value.
void applyFade(Clip& clip, FadeSide side, int64_t frames);
void editTextStyle(const EditingSession& session, Clip& clip, const std::function<void(TextStyle&)>& change,
                   bool forceRefit, double canvasWidth, double canvasHeight);
void editTextStyleOnly(Clip& clip, const std::function<void(TextStyle&)>& change);
// textContent becomes the text; word timings are kept when the text is the reference's, spread over
// the new words of a caption clip, else dropped.
void replaceClipText(Clip& clip, const std::string& text, const std::optional<Clip>& reference);
// Turns off the first "matte.chroma" effect.
void disableChromaKeyEffect(Clip& clip);

} // namespace ClipProperty
} // namespace klavora::editor
