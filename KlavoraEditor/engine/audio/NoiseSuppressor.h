#pragma once
// A voice noise suppressor over frames of 480 samples of one channel at 48 kHz, cleaned in place,
// each answered with the probability that it holds voice. The editor's one implementation is the
// speexdsp preprocessor (denoising with voice activity detection).

#include <cstddef>
#include <memory>

namespace klavora::editor {

class NoiseSuppressor {
public:
    static constexpr std::size_t kFrame = 480;
    static constexpr int kSampleRate = 48000;

    virtual ~NoiseSuppressor() = default;
    // `frame` holds kFrame samples in -1 ... 1; cleaned in place.
    virtual float processFrame(float* frame) = 0;

    // None when the model state cannot be made.
    static std::unique_ptr<NoiseSuppressor> makeSpeex();
};

}  // namespace klavora::editor
