#include "KlavoraEditor/engine/editplanning/WaveformPeaks.h"

#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/media_error.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

double waveformBucketRate(double durationSeconds) {
    if (!std::isfinite(durationSeconds) || durationSeconds <= 0) return 200;
    return std::min(200.0, 240000.0 / durationSeconds);
}

float waveformPeakLevel(float peak) {
    if (!(peak > 0)) return 1;
    const double decibels = 20 * std::log10(static_cast<double>(peak));
    if (decibels < -50) return 1;
    return static_cast<float>(std::min(decibels, 0.0) / -50.0);
}

WaveformPeakAccumulator::WaveformPeakAccumulator(double bucketRate, double sampleRate)
    : samplesPerBucket_(std::max<std::int64_t>(1, std::llround(sampleRate / bucketRate))) {}

void WaveformPeakAccumulator::add(const float* samples, std::size_t count) {
    std::size_t at = 0;
    while (at < count) {
        const auto room = static_cast<std::size_t>(samplesPerBucket_ - filled_);
        const std::size_t take = std::min(room, count - at);
        for (std::size_t i = at; i < at + take; ++i) peak_ = std::max(peak_, std::fabs(samples[i]));
        filled_ += static_cast<std::int64_t>(take);
        at += take;
        if (filled_ == samplesPerBucket_) {
            levels_.push_back(waveformPeakLevel(peak_));
            filled_ = 0;
            peak_ = 0;
        }
    }
}

std::vector<float> WaveformPeakAccumulator::finish() {
    if (filled_ > 0) levels_.push_back(waveformPeakLevel(peak_));
    filled_ = 0;
    peak_ = 0;
    return std::move(levels_);
}

std::vector<float> readWaveformPeaks(const std::filesystem::path& file, double startSeconds, double endSeconds,
                                     bool wholeFile) {
    const std::string name = file.filename().string();
    using Kind = WaveformReadError::Kind;
    std::shared_ptr<const platform::media::Asset> asset;
    try {
        asset = platform::media::ffmpeg::FfmpegAssetLoader().load(file.string());
    } catch (const platform::media::MediaError& error) {
        throw WaveformReadError(Kind::readFailed, error.what());
    }
    const auto tracks = asset->tracks(platform::media::MediaType::audio);
    if (tracks.empty()) throw WaveformReadError(Kind::noAudioTrack, name);
    const auto& format = tracks.front()->audio_format();
    if (!format || format->sample_rate <= 0)
        throw WaveformReadError(Kind::readFailed, "Audio could not be read from " + name);
    const double duration =
        wholeFile ? (asset->duration().is_numeric() ? asset->duration().seconds() : 0) : endSeconds - startSeconds;
    const auto rate = static_cast<unsigned>(format->sample_rate);

    std::unique_ptr<platform::loudness::AudioReader> reader;
    try {
        reader = platform::loudness::openFfmpegAudioReader(file.string(), wholeFile ? 0 : startSeconds, 1, rate);
    } catch (const platform::media::MediaError& error) {
        throw WaveformReadError(Kind::readFailed, error.what());
    }
    WaveformPeakAccumulator accumulator(waveformBucketRate(duration), rate);
    // Without the whole file, the read stops at the span's end.
    std::int64_t remaining = wholeFile ? -1 : std::max<std::int64_t>(0, std::llround((endSeconds - startSeconds) * rate));
    std::vector<float> buffer(4096);
    try {
        while (remaining != 0) {
            std::size_t got = reader->read(buffer.data(), buffer.size());
            if (got == 0) break;
            if (remaining > 0) {
                got = std::min<std::size_t>(got, static_cast<std::size_t>(remaining));
                remaining -= static_cast<std::int64_t>(got);
            }
            accumulator.add(buffer.data(), got);
        }
    } catch (const platform::media::MediaError& error) {
        throw WaveformReadError(Kind::readFailed, error.what());
    }
    return accumulator.finish();
}

}  // namespace klavora::editor
