#include "KlavoraEditor/core/model/ClipPropertyMutation.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace klavora::editor::ClipProperty {

namespace {

bool isText(const Clip& clip) { return clip.mediaType == MediaKind::text; }

// Removes and returns the clip's dragBefore entry.
std::optional<Clip> takeDragBefore(EditingSession& session, const std::string& clipId) {
    auto it = session.dragBefore.find(clipId);
    SessionChange change(session, SessionProperty::dragBefore);
    if (it == session.dragBefore.end()) return std::nullopt;
    Clip before = std::move(it->second);
    session.dragBefore.erase(it);
    return before;
}

// The playback refresh after writes of text clips and of other clips.
void refreshAfterWrites(EditingSession& session, bool textWritten, bool otherWritten) {
    if (textWritten) session.makeVideoComposition();
    if (otherWritten) session.refreshPlaybackAfterEdit(true);
}

void refreshAfterWriteOf(EditingSession& session, const Clip& clip) {
    refreshAfterWrites(session, isText(clip), !isText(clip));
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;) result.push_back(word);
    return result;
}

} // namespace

void writeClip(EditingSession& session, const Clip& clip, const std::string& clipId) {
    if (auto location = session.clipLocation(clipId)) session.writeClipAt(*location, clip);
}

std::optional<Clip> editLive(EditingSession& session, const std::string& clipId, const Edit& edit) {
    auto location = session.clipLocation(clipId);
    if (!location) return std::nullopt;
    const Clip& current = session.activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
    if (!session.dragBefore.contains(clipId)) {
        SessionChange change(session, SessionProperty::dragBefore);
        session.dragBefore.emplace(clipId, current);
    }
    Clip edited = current;
    edit(edited);
    session.writeClipAt(*location, edited);
    return edited;
}

void refreshPlayback(EditingSession& session, const std::optional<Clip>& clip, bool rebuild) {
    if (!clip) return;
    if (!isText(*clip) && rebuild) {
        session.schedulePlaybackRebuild(kPlaybackRebuildDelay);
    } else {
        session.makeVideoComposition();
    }
}

void previewEdit(EditingSession& session, const std::vector<std::string>& clipIds, bool rebuildOtherClips,
                 const Edit& edit) {
    bool textWritten = false;
    bool otherWritten = false;
    for (const std::string& id : clipIds) {
        auto written = editLive(session, id, edit);
        if (!written) continue;
        (isText(*written) ? textWritten : otherWritten) = true;
    }
    if (textWritten || (otherWritten && !rebuildOtherClips)) session.makeVideoComposition();
    if (otherWritten && rebuildOtherClips) session.schedulePlaybackRebuild(kPlaybackRebuildDelay);
}

void previewOpacityPercent(EditingSession& session, const std::vector<std::string>& clipIds, bool rebuildOtherClips,
                           double percent) {
    previewEdit(session, clipIds, rebuildOtherClips, [percent](Clip& clip) {
        clip.opacity = percent / 100;
        clip.opacityTrack.reset();
    });
}

void previewOpacity(EditingSession& session, const std::vector<std::string>& clipIds, bool rebuildOtherClips,
                    double opacity) {
    previewEdit(session, clipIds, rebuildOtherClips, [opacity](Clip& clip) { clip.opacity = opacity; });
}

std::optional<ClipCommitResult> takeCommit(EditingSession& session, const std::string& clipId) {
    const Clip* found = session.findClip(clipId);
    if (found == nullptr) return std::nullopt;
    Clip current = *found;
    auto before = takeDragBefore(session, clipId);
    return ClipCommitResult{current, before.value_or(current), current};
}

void commitClipEdit(EditingSession& session, const std::string& clipId, const std::string& actionName,
                    const std::function<std::optional<ClipCommitResult>()>& produce) {
    bool registered = false;
    if (auto result = produce()) {
        if (!(result->current == result->replacement) || !(result->undoTarget == result->replacement)) {
            writeClip(session, result->replacement, clipId);
            if (!(result->undoTarget == result->replacement)) {
                registerEditUndo(session, clipId, result->undoTarget, result->replacement);
                registered = true;
            }
            refreshAfterWriteOf(session, result->replacement);
        }
    }
    if (registered) session.setUndoActionName(actionName);
}

bool applyEdit(EditingSession& session, const std::vector<std::string>& clipIds, const Edit& edit) {
    std::vector<ClipStateSnapshot> before;
    std::vector<ClipStateSnapshot> after;
    bool textChanged = false;
    bool otherChanged = false;
    for (const std::string& id : clipIds) {
        const Clip* found = session.findClip(id);
        if (found == nullptr) continue;
        const Clip current = *found;
        const Clip undoTarget = takeDragBefore(session, id).value_or(current);
        Clip edited = current;
        edit(edited);
        if (edited == current && edited == undoTarget) continue;
        writeClip(session, edited, id);
        if (!(undoTarget == edited)) {
            before.push_back({id, undoTarget});
            after.push_back({id, edited});
        }
        (isText(edited) ? textChanged : otherChanged) = true;
    }
    if (!before.empty()) {
        // Undo restores the last change of a clip first, so that an id listed twice ends at its
        // state from before the gesture.
        std::vector<ClipStateSnapshot> undoOrder(before.rbegin(), before.rend());
        session.registerTimelineUndo([undoOrder, after](EditingSession& s) {
            applySnapshots(s, undoOrder, after, kEditActionName);
        });
        session.setUndoActionName(kEditActionName);
    }
    refreshAfterWrites(session, textChanged, otherChanged);
    return !before.empty();
}

void applyTextStyleEdit(EditingSession& session, const std::vector<std::string>& clipIds,
                        const std::function<void(TextStyle&)>& change, bool forceRefit, double canvasWidth,
                        double canvasHeight) {
    applyEdit(session, clipIds, [&](Clip& clip) {
        editTextStyle(session, clip, change, forceRefit, canvasWidth, canvasHeight);
    });
}

void commitTextScale(EditingSession& session, const std::string& clipId, double fontScale, bool refit) {
    const double width = static_cast<double>(session.activeTimeline().width);
    const double height = static_cast<double>(session.activeTimeline().height);
    const Clip* found = session.findClip(clipId);
    if (found == nullptr) return;
    const Clip current = *found;
    const Clip before = takeDragBefore(session, clipId).value_or(current);
    Clip edited = current;
    TextStyle style = edited.textStyle.value_or(TextStyle{});
    style.fontScale = fontScale;
    edited.textStyle = style;
    if (refit) session.applyTextStyle(edited, width, height);
    if (edited == current && edited == before) return;
    writeClip(session, edited, clipId);
    if (!(edited == before)) registerEditUndo(session, clipId, before, edited);
    refreshAfterWriteOf(session, edited);
}

namespace {
// Steps 1 to 3 of a revert; the restored clip, or none.
std::optional<Clip> restoreOne(EditingSession& session, const std::string& clipId) {
    auto stored = takeDragBefore(session, clipId);
    if (!stored) return std::nullopt;
    auto location = session.clipLocation(clipId);
    if (!location) return std::nullopt;
    session.writeClipAt(*location, *stored);
    return stored;
}
} // namespace

void revertPreview(EditingSession& session, const std::string& clipId) {
    if (auto restored = restoreOne(session, clipId)) refreshAfterWriteOf(session, *restored);
}

void revertPreviews(EditingSession& session, const std::vector<std::string>& clipIds) {
    bool text = false;
    bool other = false;
    for (const std::string& id : clipIds) {
        if (auto restored = restoreOne(session, id)) (isText(*restored) ? text : other) = true;
    }
    refreshAfterWrites(session, text, other);
}

void registerEditUndo(EditingSession& session, const std::string& clipId, const Clip& apply, const Clip& other) {
    session.registerTimelineUndo([clipId, apply, other](EditingSession& s) {
        writeClip(s, apply, clipId);
        // Registered whether or not the clip still exists, so that undo and redo keep alternating.
        registerEditUndo(s, clipId, other, apply);
        refreshAfterWriteOf(s, apply);
    });
    session.setUndoActionName(kEditActionName);
}

void applySnapshots(EditingSession& session, const std::vector<ClipStateSnapshot>& apply,
                    const std::vector<ClipStateSnapshot>& opposite, const std::string& actionName) {
    for (const ClipStateSnapshot& snapshot : apply) writeClip(session, snapshot.clip, snapshot.id);
    session.registerTimelineUndo([apply, opposite, actionName](EditingSession& s) {
        applySnapshots(s, opposite, apply, actionName);
    });
    session.setUndoActionName(actionName);
    session.refreshPlaybackAfterEdit(true);
}

void scheduleDebouncedCommit(EditingSession& session, const std::string& key, double delaySeconds,
                             std::function<void(EditingSession&)> commit) {
    if (auto it = session.pendingDebouncedCommits.find(key); it != session.pendingDebouncedCommits.end()) {
        it->second->cancel();
    }
    auto task = std::make_shared<PendingTask>();
    std::weak_ptr<EditingSession*> lifetime = session.lifetime();
    session.runOnMainThreadAfter(delaySeconds, [task, lifetime, key, commit = std::move(commit)] {
        auto alive = lifetime.lock();
        if (!alive || task->isCancelled()) return;
        EditingSession& s = **alive;
        commit(s);
        SessionChange change(s, SessionProperty::pendingDebouncedCommits);
        s.pendingDebouncedCommits.erase(key);
    });
    SessionChange change(session, SessionProperty::pendingDebouncedCommits);
    session.pendingDebouncedCommits[key] = std::move(task);
}

void cancelDebouncedCommit(EditingSession& session, const std::string& key) {
    if (auto it = session.pendingDebouncedCommits.find(key); it != session.pendingDebouncedCommits.end()) {
        it->second->cancel();
    }
    SessionChange change(session, SessionProperty::pendingDebouncedCommits);
    session.pendingDebouncedCommits.erase(key);
}

// Edits behind the live family.

void applyFade(Clip& clip, FadeSide side, int64_t frames) {
    const int64_t d = clip.durationFrames;
    const int64_t in = side == FadeSide::left ? frames : clip.fadeInFrames;
    clip.fadeInFrames = std::min(d, std::max<int64_t>(0, in));
    const int64_t out = side == FadeSide::right ? frames : clip.fadeOutFrames;
    clip.fadeOutFrames = std::min(d - clip.fadeInFrames, std::max<int64_t>(0, out));
    clip.audioCrossfadeFrames = std::min(std::max<int64_t>(0, d), std::max<int64_t>(0, clip.audioCrossfadeFrames));
}

void editTextStyleOnly(Clip& clip, const std::function<void(TextStyle&)>& change) {
    TextStyle style = clip.textStyle.value_or(TextStyle{});
    change(style);
    clip.textStyle = std::move(style);
}

void editTextStyle(const EditingSession& session, Clip& clip, const std::function<void(TextStyle&)>& change,
                   bool forceRefit, double canvasWidth, double canvasHeight) {
    const bool decoratedBefore = textStyleHasDecorations(clip.textStyle.value_or(TextStyle{}));
    editTextStyleOnly(clip, change);
    if (forceRefit || decoratedBefore != textStyleHasDecorations(*clip.textStyle)) {
        session.applyTextStyle(clip, canvasWidth, canvasHeight);
    }
}

void replaceClipText(Clip& clip, const std::string& text, const std::optional<Clip>& reference) {
    const Clip& source = reference ? *reference : clip;
    std::optional<std::vector<WordCue>> timings;
    if (source.textContent && *source.textContent == text) {
        timings = source.wordTimings;
    } else if (clip.captionGroupId && source.wordTimings && !source.wordTimings->empty()) {
        // Spread the new words evenly over the span the old words covered.
        auto newWords = words(text);
        if (!newWords.empty()) {
            const int64_t start = source.wordTimings->front().startFrame;
            const int64_t end = std::max(source.wordTimings->back().endFrame, start + 1);
            const auto count = static_cast<int64_t>(newWords.size());
            std::vector<WordCue> spread;
            for (int64_t i = 0; i < count; ++i) {
                const int64_t s = start + (end - start) * i / count;
                const int64_t e = std::max(start + (end - start) * (i + 1) / count, s + 1);
                spread.push_back({newWords[static_cast<std::size_t>(i)], s, e});
            }
            timings = std::move(spread);
        }
    }
    clip.textContent = text;
    clip.wordTimings = std::move(timings);
}

void disableChromaKeyEffect(Clip& clip) {
    if (!clip.effects) return;
    for (Effect& effect : *clip.effects) {
        if (effect.type == "matte.chroma") {
            effect.enabled = false;
            return;
        }
    }
}

// The live family.

std::optional<Clip> editLiveOpacity(EditingSession& session, const std::string& clipId, double opacity) {
    return editLive(session, clipId, [&](Clip& clip) { session.setOpacityKeyed(clip, opacity); });
}

std::optional<Clip> editLiveRotation(EditingSession& session, const std::string& clipId, double degrees) {
    return editLive(session, clipId, [&](Clip& clip) { session.setRotationKeyed(clip, degrees); });
}

std::optional<Clip> editLiveVolumeDecibels(EditingSession& session, const std::string& clipId, double decibels) {
    return editLive(session, clipId, [&](Clip& clip) { session.setVolumeDecibelsKeyed(clip, decibels); });
}

std::optional<Clip> editLiveScaleWidth(EditingSession& session, const std::string& clipId, double width) {
    return editLive(session, clipId, [&](Clip& clip) { session.setScaleWidthKeyed(clip, width); });
}

std::optional<Clip> editLiveMaskCornerRadius(EditingSession& session, const std::string& clipId, double radius) {
    return editLive(session, clipId, [radius](Clip& clip) {
        if (!clip.mask) return;
        clip.mask->cornerRadius = std::isnan(radius) ? 0 : std::clamp(radius, 0.0, 1.0);
    });
}

std::optional<Clip> editLiveAudioPan(EditingSession& session, const std::string& clipId, double pan) {
    return editLive(session, clipId,
                    [pan](Clip& clip) { clip.audioPan = std::isnan(pan) ? -1 : std::clamp(pan, -1.0, 1.0); });
}

std::optional<Clip> editLiveFade(EditingSession& session, const std::string& clipId, FadeSide side, int64_t frames) {
    return editLive(session, clipId, [side, frames](Clip& clip) { applyFade(clip, side, frames); });
}

std::optional<Clip> editLiveTransitionLength(EditingSession& session, const std::string& clipId, int64_t frames) {
    return editLive(session, clipId, [frames](Clip& clip) {
        if (clip.incomingTransition) clip.incomingTransition->durationFrames = frames;
    });
}

std::optional<Clip> editLiveKeyframeMove(EditingSession& session, const std::string& clipId,
                                         KeyframedProperty property, int64_t fromFrame, int64_t toFrame) {
    return editLive(session, clipId,
                    [=](Clip& clip) { clip.moveKeyframe(property, fromFrame, toFrame); });
}

std::optional<Clip> editLiveVolumeKeyframeMove(EditingSession& session, const std::string& clipId, int64_t fromFrame,
                                               int64_t toFrame, double value) {
    return editLive(session, clipId, [=](Clip& clip) { clip.moveVolumeKeyframe(fromFrame, toFrame, value); });
}

std::optional<Clip> editLiveCrop(EditingSession& session, const std::string& clipId, const Crop& crop) {
    return editLive(session, clipId,
                    [&](Clip& clip) { session.setCropKeyed(clip, crop.left, crop.top, crop.right, crop.bottom); });
}

std::optional<Clip> editLiveTransform(EditingSession& session, const std::string& clipId, double centerX,
                                      double centerY, double width, double height, double rotation) {
    return editLive(session, clipId, [&](Clip& clip) {
        session.setTransformKeyed(clip, centerX, centerY, width, height, rotation);
    });
}

std::optional<Clip> editLiveText(EditingSession& session, const std::string& clipId, const std::string& text) {
    return editLive(session, clipId, [&](Clip& clip) { replaceClipText(clip, text, clip); });
}

std::optional<Clip> editLiveTextRefit(EditingSession& session, const std::string& clipId, const std::string& text,
                                      const Clip& reference, double canvasWidth, double canvasHeight) {
    return editLive(session, clipId, [&](Clip& clip) {
        replaceClipText(clip, text, reference);
        session.applyTextStyle(clip, canvasWidth, canvasHeight);
    });
}

std::optional<Clip> editLiveChromaKeyOff(EditingSession& session, const std::string& clipId) {
    return editLive(session, clipId, disableChromaKeyEffect);
}

std::optional<Clip> editLiveTextStyle(EditingSession& session, const std::string& clipId,
                                      const std::function<void(TextStyle&)>& change, bool forceRefit,
                                      double canvasWidth, double canvasHeight) {
    return editLive(session, clipId, [&](Clip& clip) {
        editTextStyle(session, clip, change, forceRefit, canvasWidth, canvasHeight);
    });
}

} // namespace klavora::editor::ClipProperty
