#include "KlavoraEditor/engine/audio/MusicBeatDetector.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

namespace klavora::editor {

// libavutil's forward complex FFT of 512 points, unscaled. Its SIMD code needs the buffers aligned
// as av_malloc aligns them.
struct MusicBeatDetector::Transform {
    AVTXContext* context = nullptr;
    av_tx_fn run = nullptr;
    AVComplexFloat* input = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * kFrame));
    AVComplexFloat* output = static_cast<AVComplexFloat*>(av_malloc(sizeof(AVComplexFloat) * kFrame));
    Transform() = default;
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    ~Transform() {
        av_tx_uninit(&context);
        av_free(input);
        av_free(output);
    }
};

namespace {

const std::vector<float>& hannWindow() {
    static const std::vector<float> window = [] {
        std::vector<float> w(MusicBeatDetector::kFrame);
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / 511.0));
        return w;
    }();
    return window;
}

}  // namespace

MusicBeatDetector::MusicBeatDetector() : fft_(std::make_unique<Transform>()), previous_(256, 0.0f) {
    const float scale = 1.0f;
    if (!fft_->input || !fft_->output ||
        av_tx_init(&fft_->context, &fft_->run, AV_TX_FLOAT_FFT, 0, static_cast<int>(kFrame), &scale, 0) < 0 || !fft_->run)
        throw Failure("Beat detection could not allocate its analysis window.");
    pending_.reserve(kFrame);
}

MusicBeatDetector::~MusicBeatDetector() = default;

void MusicBeatDetector::push(const float* samples, std::size_t count) {
    if (!samples || count == 0) return;
    for (std::size_t i = 0; i < count; ++i) {
        pending_.push_back(std::isfinite(samples[i]) ? samples[i] : 0.0f);
        if (pending_.size() < kFrame) continue;
        if (envelope_.size() > kMaxFrames) throw Failure("Choose up to 30 minutes of music for beat detection.");
        processFrame();
        pending_.clear();
    }
}

void MusicBeatDetector::processFrame() {
    const auto& window = hannWindow();
    for (std::size_t i = 0; i < kFrame; ++i) fft_->input[i] = AVComplexFloat{pending_[i] * window[i], 0.0f};
    fft_->run(fft_->context, fft_->output, fft_->input, sizeof(AVComplexFloat));
    float flux = 0;
    for (std::size_t k = 1; k < 256; ++k) {
        const float re = fft_->output[k].re, im = fft_->output[k].im;
        const float magnitude = std::sqrt(std::max(re * re + im * im, 0.0f));
        const float compressed = std::log1p(magnitude);
        flux += std::max(compressed - previous_[k], 0.0f);
        previous_[k] = compressed;
    }
    envelope_.push_back(flux);
}

std::vector<double> MusicBeatDetector::beats(double sensitivity) {
    if (!std::isfinite(sensitivity) || sensitivity < 1 || sensitivity > 4)
        throw Failure("Beat sensitivity must be between 1 and 4.");
    if (!pending_.empty()) {
        pending_.resize(kFrame, 0.0f);
        processFrame();
        pending_.clear();
    }
    const std::size_t n = envelope_.size();
    if (n == 0) return {};
    const float largest = *std::max_element(envelope_.begin(), envelope_.end());
    if (largest <= 0.01f) return {};
    std::vector<double> prefix(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + envelope_[k];
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i >= 15 ? i - 15 : 0;
        const std::size_t hi = std::min(i + 16, n);
        const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
        const double threshold = std::max(0.025 * largest, sensitivity * mean);
        const float e = envelope_[i];
        const bool candidate = e > threshold && (i == 0 || e >= envelope_[i - 1]) && (i == n - 1 || e > envelope_[i + 1]);
        if (!candidate) continue;
        if (!kept.empty() && i - kept.back() <= 5) {
            if (e > envelope_[kept.back()]) kept.back() = i;
        } else {
            kept.push_back(i);
        }
    }
    std::vector<double> times;
    for (std::size_t i : kept) times.push_back(static_cast<double>(i) * kFrameSeconds);
    return times;
}

}  // namespace klavora::editor
