// The noise suppressor on speexdsp's preprocessor: spectral denoising of 16-bit frames, with its voice
// probability.

#include "KlavoraEditor/engine/audio/NoiseSuppressor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace klavora::editor {

namespace {

class SpeexNoiseSuppressor : public NoiseSuppressor {
public:
    explicit SpeexNoiseSuppressor(SpeexPreprocessState* state) : state_(state) {
        int on = 1;
        int suppressDecibels = -30;
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_VAD, &on);
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppressDecibels);
    }
    ~SpeexNoiseSuppressor() override { speex_preprocess_state_destroy(state_); }

    float processFrame(float* frame) override {
        std::array<spx_int16_t, kFrame> pcm{};
        for (std::size_t i = 0; i < kFrame; ++i)
            pcm[i] = static_cast<spx_int16_t>(std::lround(std::clamp(frame[i], -1.0f, 1.0f) * 32767.0f));
        speex_preprocess_run(state_, pcm.data());
        for (std::size_t i = 0; i < kFrame; ++i) frame[i] = static_cast<float>(pcm[i]) / 32768.0f;
        int probability = 0;
        speex_preprocess_ctl(state_, SPEEX_PREPROCESS_GET_PROB, &probability);
        return static_cast<float>(probability) / 100.0f;
    }

private:
    SpeexPreprocessState* state_;
};

}  // namespace

std::unique_ptr<NoiseSuppressor> NoiseSuppressor::makeSpeex() {
    SpeexPreprocessState* state = speex_preprocess_state_init(static_cast<int>(kFrame), kSampleRate);
    if (!state) return nullptr;
    return std::make_unique<SpeexNoiseSuppressor>(state);
}

}  // namespace klavora::editor
