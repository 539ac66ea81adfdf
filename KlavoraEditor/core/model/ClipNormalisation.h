#pragma once
// Keeping a clip's animation, fades and words consistent with a changed length or start.

#include "KlavoraEditor/core/model/Clip.h"

namespace klavora::editor {

// Every keyframe series (and effect parameter series) keeps only keys in 0...durationFrames, in
// frame order, one per frame; a series left without keys becomes absent.
void limitClipAnimationToDuration(Clip& clip);
// Fade-in into 0...duration, fade-out into 0...(duration - fade-in), crossfade into 0...duration.
void clampClipFades(Clip& clip);
// Drops the first `frames` frames of every keyframe series; the key at 0 holds the value sampled there.
void dropClipAnimationHead(Clip& clip, int64_t frames);
// Frames of source sound left after `previous`'s out point that a crossfade into `clip` can use:
// `previous` must be sound ending where `clip` starts; at most `clip`'s length; 0 otherwise.
int64_t audioCrossfadeAvailableFrames(const Clip& previous, const Clip& clip);
// Word timings scaled from one duration to another, each word at least one frame long.
void scaleWordTimings(Clip& clip, int64_t oldDuration, int64_t newDuration);

} // namespace klavora::editor
