// The loudness meter: integrated loudness with gating and the sample peak on libebur128; the true
// peak as FFmpeg's ebur128 filter takes it, the largest magnitude after FFmpeg's resampler raised
// the rate four times, so that figures agree with that filter.

#include "platform/loudness/ebur128/ebur128_meter.h"

#include <ebur128.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace platform::loudness {

namespace {

class TruePeakDetector {
public:
    TruePeakDetector(unsigned channels, unsigned rate) : channels_(channels) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, static_cast<int>(channels));
        const int error = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_DBL, static_cast<int>(rate * 4),
                                              &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate), 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (error < 0 || swr_init(resampler_) < 0) {
            swr_free(&resampler_);
            throw std::runtime_error("The true-peak meter could not be created.");
        }
    }
    ~TruePeakDetector() { swr_free(&resampler_); }
    TruePeakDetector(const TruePeakDetector&) = delete;
    TruePeakDetector& operator=(const TruePeakDetector&) = delete;

    void add(const float* samples, std::size_t frames) {
        const int capacity = swr_get_out_samples(resampler_, static_cast<int>(frames)) + 16;
        buffer_.resize(static_cast<std::size_t>(capacity) * channels_);
        auto* out = reinterpret_cast<uint8_t*>(buffer_.data());
        const auto* in = reinterpret_cast<const uint8_t*>(samples);
        const int got = swr_convert(resampler_, &out, capacity, &in, static_cast<int>(frames));
        if (got < 0) throw std::runtime_error("The true-peak meter could not take the audio.");
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels_; ++i)
            peak_ = std::max(peak_, std::fabs(buffer_[i]));
    }
    double peak() const { return peak_; }

private:
    unsigned channels_;
    SwrContext* resampler_ = nullptr;
    std::vector<double> buffer_;
    double peak_ = 0;
};

class Ebur128Meter : public LoudnessMeter {
public:
    Ebur128Meter(unsigned channels, unsigned sampleRate) : channels_(channels), rate_(sampleRate) {
        if (channels == 0 || channels > 8 || sampleRate < 8000 || sampleRate > 384000)
            throw std::invalid_argument("Loudness can be measured for 1 to 8 channels at 8 to 384 kHz.");
        truePeak_ = std::make_unique<TruePeakDetector>(channels, sampleRate);
        state_ = ebur128_init(channels, sampleRate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
        if (!state_) throw std::runtime_error("The loudness meter could not be created.");
    }
    ~Ebur128Meter() override { ebur128_destroy(&state_); }
    Ebur128Meter(const Ebur128Meter&) = delete;
    Ebur128Meter& operator=(const Ebur128Meter&) = delete;

    void addFrames(const float* samples, std::size_t frames) override {
        if (frames == 0) return;
        if (ebur128_add_frames_float(state_, samples, frames) != EBUR128_SUCCESS)
            throw std::runtime_error("The loudness meter could not take the audio.");
        truePeak_->add(samples, frames);
        frames_ += frames;
    }

    LoudnessFigures figures() const override {
        LoudnessFigures out;
        out.frames = frames_;
        out.seconds = static_cast<double>(frames_) / rate_;
        double integrated = 0;
        if (ebur128_loudness_global(state_, &integrated) == EBUR128_SUCCESS && std::isfinite(integrated))
            out.integratedLUFS = integrated;
        // A true peak is never below the sample peak, whatever the resampler's ripple.
        double samplePeak = 0;
        for (unsigned c = 0; c < channels_; ++c) {
            double value = 0;
            if (ebur128_sample_peak(state_, c, &value) == EBUR128_SUCCESS) samplePeak = std::max(samplePeak, value);
        }
        const double truePeak = std::max(truePeak_->peak(), samplePeak);
        if (truePeak > 0) out.truePeakDBTP = 20 * std::log10(truePeak);
        if (samplePeak > 0) out.samplePeakDBFS = 20 * std::log10(samplePeak);
        return out;
    }

    unsigned channels() const override { return channels_; }
    unsigned sampleRate() const override { return rate_; }

private:
    unsigned channels_;
    unsigned rate_;
    ebur128_state* state_ = nullptr;
    std::unique_ptr<TruePeakDetector> truePeak_;
    std::uint64_t frames_ = 0;
};

} // namespace

std::unique_ptr<LoudnessMeter> makeEbur128Meter(unsigned channels, unsigned sampleRate) {
    return std::make_unique<Ebur128Meter>(channels, sampleRate);
}

} // namespace platform::loudness
