#pragma once
// A clip's volume as linear ramps of an audio mix: breakpoints of its keys and fades, and the ramp writer
// that folds in a carrier clip's envelope and a crossfade-in.

#include "KlavoraEditor/engine/composer/AudioEnvelopeTap.h"
#include "KlavoraEditor/core/model/Clip.h"
#include "platform/media/audio_mix.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace klavora::editor {

// Receives every ramp written, for the exact envelope.
using EnvelopeRecorder =
    std::function<void(const platform::media::MediaTimeRange& range, float startVolume, float endVolume)>;

// Ascending clip-relative frames, consecutive duplicates removed: 0, the duration, the extra frames, the
// key frames (with the frame before the next key after a hold and the interior eighths after a smooth
// key), and the fade boundaries (with interior eighths of smooth fades).
std::vector<std::int64_t> volumeEnvelopeBreakpoints(const Clip& clip, const std::vector<Keyframe<double>>& keyframes,
                                                    const std::vector<std::int64_t>& extraFrames);

// The gain of a clip at a timeline frame: volume, volume keys (decibels) and fades.
double clipVolumeGain(const Clip& clip, std::int64_t frame);

// Ramps over the clip's breakpoints (and the carrier's, mapped into the clip) with the product of the
// clip's gain, the carrier's gain at the same timeline frame, the crossfade-in factor and `gainFactor`.
// Sets the starting volume at time zero when the parameters have no entry there.
void applyClipVolumeRamps(platform::media::AudioMixInputParameters& parameters, const Clip& clip, std::int32_t fps,
                          const std::optional<Clip>& carrier, std::int64_t crossfadeIn,
                          const EnvelopeRecorder& recorder, double gainFactor);

}  // namespace klavora::editor
