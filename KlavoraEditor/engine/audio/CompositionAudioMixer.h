#pragma once
// The sound of a composition at a time: every audio track's segment there read from its source
// (resampled when the segment plays faster or slower), scaled by the audio mix's volume and summed.

#include "platform/media/audio_mix.h"
#include "platform/media/audio_output.h"
#include "platform/media/composition.h"

#include <memory>

namespace klavora::editor {

class CompositionAudioMixer {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;

    CompositionAudioMixer(std::shared_ptr<const platform::media::Composition> composition,
                          std::shared_ptr<const platform::media::AudioMix> mix,
                          std::shared_ptr<platform::media::AudioSampleSource> source);

    // `frames` interleaved stereo frames at kSampleRate from composition time `start`.
    void mix(double start, float* out, std::size_t frames);

private:
    std::shared_ptr<const platform::media::Composition> composition_;
    std::shared_ptr<const platform::media::AudioMix> mix_;
    std::shared_ptr<platform::media::AudioSampleSource> source_;
};

}  // namespace klavora::editor
