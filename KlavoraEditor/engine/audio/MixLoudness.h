#pragma once
// The loudness of a timeline's mix as it will export: the composed timeline's sound read through its
// audio mix (volume automation, envelope taps) as stereo at 48 kHz, 10 seconds at a time, into a
// BS.1770 meter with true peak. Before every chunk the caller's checkpoint may hold the work back or
// stop it; each chunk's read runs on the analysis queue under a decode guard, and a chunk whose read
// stalls is tried once more before the measurement gives up. Changes nothing.

#include "platform/loudness/loudness_meter.h"
#include "platform/media/audio_mix.h"
#include "platform/media/audio_output.h"
#include "platform/media/composition.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace klavora::editor {

namespace MixLoudness {

struct MixSource {
    std::shared_ptr<const platform::media::Composition> composition;
    std::shared_ptr<const platform::media::AudioMix> audioMix;
    std::int64_t frameCount = 0;  // the timeline's length at 48 kHz
    std::function<std::shared_ptr<platform::media::AudioSampleSource>()> sound;
};

struct Window {
    std::vector<float> left;
    std::vector<float> right;
};

// Throws ClipDerivationError ("The mix could not be measured: ...", or the stall message after a
// retry), the checkpoint's error, or OperationCancelled.
platform::loudness::LoudnessFigures measure(const MixSource& source, const std::function<void()>& checkpoint,
                                            const std::function<void(double)>& progress, double stallTimeout = 30);
// The same, also stopping inside a chunk once `isCancelled` answers true.
platform::loudness::LoudnessFigures measureCancellable(const MixSource& source, const std::function<void()>& checkpoint,
                                                       const std::function<void(double)>& progress,
                                                       const std::function<bool()>& isCancelled, double stallTimeout = 30);

}  // namespace MixLoudness

}  // namespace klavora::editor
