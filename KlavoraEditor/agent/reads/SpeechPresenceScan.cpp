#include "KlavoraEditor/agent/reads/SpeechPresenceScan.h"

#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/media_error.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <optional>

namespace klavora::editor {
namespace {

constexpr std::size_t kZeroChunk = 4096;
constexpr std::int64_t kGapTolerance = 2048;  // 128 ms
const char* const kChangedMessage = "The audio changed during speech analysis.";

std::int64_t roundedAway(double value) { return static_cast<std::int64_t>(value < 0 ? -std::round(-value) : std::round(value)); }

[[noreturn]] void readFailed(const std::string& message) {
    throw PCMTrackDrainError(PCMTrackDrainError::Kind::readFailed, message);
}

// What identifies one version of a file: its resolved path, size and modification time.
std::string fingerprint(const std::filesystem::path& file) {
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(file, error);
    const auto size = std::filesystem::file_size(file, error);
    const auto modified = std::filesystem::last_write_time(file, error);
    return resolved.string() + "|" + std::to_string(error ? 0 : size) + "|" +
           std::to_string(modified.time_since_epoch().count());
}

void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled && cancelled->load()) throw SpeechPresenceCancelled();
}

// Streams the track's samples (leading silence first, a short tail zero-filled) through a block
// accumulator; `block` gets every full block and finally the partial one.
void drain(const std::filesystem::path& file, std::int64_t expected, std::int64_t lead, const std::atomic<bool>* cancelled,
           const std::function<void(const float*, std::size_t)>& block) {
    std::vector<float> accumulator;
    accumulator.reserve(SpeechPresenceScan::kBlockSamples);
    auto feed = [&](const float* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            accumulator.push_back(samples[i]);
            if (accumulator.size() == SpeechPresenceScan::kBlockSamples) {
                block(accumulator.data(), accumulator.size());
                accumulator.clear();
            }
        }
    };
    const std::vector<float> zeros(kZeroChunk, 0.0f);
    auto feedZeros = [&](std::int64_t count) {
        while (count > 0) {
            checkCancelled(cancelled);
            const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, kZeroChunk));
            feed(zeros.data(), chunk);
            count -= static_cast<std::int64_t>(chunk);
        }
    };
    feedZeros(lead);
    std::unique_ptr<platform::loudness::AudioReader> reader;
    try {
        reader = platform::loudness::openFfmpegAudioReader(file.string(), 0, 1, SpeechPresenceScan::kSampleRate);
    } catch (const platform::media::MediaError& error) {
        readFailed(error.what());
    }
    std::int64_t consumed = 0;
    std::vector<float> buffer(kZeroChunk);
    for (;;) {
        checkCancelled(cancelled);
        std::size_t read = 0;
        try {
            read = reader->read(buffer.data(), buffer.size());
        } catch (const std::exception&) {
            readFailed("Speech audio could not be decoded.");
        }
        if (read == 0) break;
        const auto take = static_cast<std::size_t>(std::clamp<std::int64_t>(expected - consumed, 0, static_cast<std::int64_t>(read)));
        feed(buffer.data(), take);
        consumed += static_cast<std::int64_t>(take);
    }
    if (expected - consumed > kGapTolerance)
        readFailed("This audio has timing gaps. Export a continuous audio file before removing pauses.");
    feedZeros(expected - consumed);
    if (!accumulator.empty()) block(accumulator.data(), accumulator.size());
}

}  // namespace

SpeechPresenceTooLong::SpeechPresenceTooLong(double seconds)
    : std::runtime_error("This audio runs " + std::to_string(static_cast<std::int64_t>(seconds)) +
                         " seconds, longer than the 24 hours speech analysis reads."),
      seconds_(seconds) {}

std::vector<float> linearToDecibels(const float* samples, std::size_t count, std::size_t blockSize) {
    std::vector<float> levels;
    for (std::size_t start = 0; start < count; start += blockSize) {
        const std::size_t end = std::min(count, start + blockSize);
        double sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const double mean = sum / static_cast<double>(end - start);
        double level = mean > 0 ? 10 * std::log10(mean) : SpeechPresenceScan::kSilence;
        if (!std::isfinite(level)) level = SpeechPresenceScan::kSilence;
        levels.push_back(static_cast<float>(std::clamp(level, SpeechPresenceScan::kSilence, 0.0)));
    }
    return levels;
}

std::vector<double> powerSpectrum(const float* samples, std::size_t count) {
    std::size_t size = 2;
    while (size < count) size <<= 1;
    std::vector<std::complex<double>> data(size);
    for (std::size_t i = 0; i < count; ++i) data[i] = samples[i];
    for (std::size_t i = 1, j = 0; i < size; ++i) {  // bit reversal
        std::size_t bit = size >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    for (std::size_t length = 2; length <= size; length <<= 1) {
        const double angle = -2 * M_PI / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < size; i += length) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const auto u = data[i + k], v = data[i + k + length / 2] * w;
                data[i + k] = u + v;
                data[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
    std::vector<double> power(size / 2);
    for (std::size_t i = 0; i < power.size(); ++i) power[i] = std::norm(data[i]);
    return power;
}

double speechLevelThreshold(const std::vector<float>& levels, double floor, double top) {
    if (!std::isfinite(top) || !(top > floor)) return floor;
    const auto bins = static_cast<std::size_t>(std::clamp<double>(std::ceil(top - floor), 2, 4096));
    std::vector<double> histogram(bins, 0);
    for (float level : levels) {
        const double position = (level - floor) / (top - floor) * static_cast<double>(bins - 1);
        const auto bin = static_cast<std::size_t>(std::clamp<double>(std::floor(position), 0, static_cast<double>(bins - 1)));
        histogram[bin] += 1;
    }
    double total = 0, weighted = 0;
    for (std::size_t i = 0; i < bins; ++i) {
        total += histogram[i];
        weighted += static_cast<double>(i) * histogram[i];
    }
    double best = -1, midpoint = 0, count0 = 0, sum0 = 0;
    for (std::size_t k = 0; k + 1 < bins; ++k) {
        count0 += histogram[k];
        sum0 += static_cast<double>(k) * histogram[k];
        const double count1 = total - count0;
        if (count0 == 0 || count1 == 0) continue;
        const double mean0 = sum0 / count0, mean1 = (weighted - sum0) / count1;
        const double variance = count0 * count1 * (mean0 - mean1) * (mean0 - mean1);
        if (variance > best) {
            best = variance;
            midpoint = (mean0 + mean1) / 2;
        }
    }
    return floor + (top - floor) * midpoint / static_cast<double>(bins - 1);
}

SpeechPresenceScan SpeechPresenceScan::scanAudio(const std::filesystem::path& file, const std::atomic<bool>* cancelled) {
    checkCancelled(cancelled);
    const std::string before = fingerprint(file);
    std::shared_ptr<const platform::media::Asset> asset;
    try {
        asset = platform::media::ffmpeg::FfmpegAssetLoader().load(file.string());
    } catch (const platform::media::MediaError& error) {
        readFailed(error.what());
    }
    const auto tracks = asset->tracks(platform::media::MediaType::audio);
    if (tracks.empty()) throw PCMTrackDrainError(PCMTrackDrainError::Kind::noAudioTrack, file.filename().string());
    const auto& range = tracks.front()->time_range();
    const double duration = range.duration().is_numeric() ? range.duration().seconds() : NAN;
    const double start = range.start().is_numeric() ? std::max(range.start().seconds(), 0.0) : NAN;
    if (!std::isfinite(duration) || duration < 0 || !std::isfinite(start)) readFailed("The audio duration could not be read.");
    if (start + duration > kMaxSeconds) throw SpeechPresenceTooLong(duration);
    const std::int64_t expected = roundedAway(duration * kSampleRate), lead = roundedAway(start * kSampleRate);

    SpeechPresenceScan scan;
    drain(file, expected, lead, cancelled, [&](const float* samples, std::size_t count) {
        if (scan.levels.size() > kMaxLevels) throw SpeechPresenceTooLong(duration);
        scan.levels.push_back(linearToDecibels(samples, count, kBlockSamples).front());
    });
    if (fingerprint(file) != before) readFailed(kChangedMessage);
    const auto [low, high] = std::minmax_element(scan.levels.begin(), scan.levels.end());
    if (scan.levels.empty() || *high <= kSilence) return scan;
    const double floor = *low, top = *high;
    const double threshold = top - floor >= 12 ? speechLevelThreshold(scan.levels, floor, top) : floor;

    std::size_t blockIndex = 0, loud = 0, voiced = 0, fluxCount = 0;
    double fluxSum = 0;
    std::optional<std::vector<double>> previous;
    const double binHertz = static_cast<double>(kSampleRate) / static_cast<double>(kBlockSamples);
    drain(file, expected, lead, cancelled, [&](const float* samples, std::size_t count) {
        if (blockIndex >= scan.levels.size()) readFailed(kChangedMessage);
        const float level = scan.levels[blockIndex++];
        if (count != kBlockSamples || level < threshold) return;
        ++loud;
        auto spectrum = powerSpectrum(samples, count);
        double total = 0, band = 0;
        for (std::size_t k = 0; k < spectrum.size(); ++k) {
            total += spectrum[k];
            const double hertz = static_cast<double>(k) * binHertz;
            if (hertz >= 300 && hertz <= 3400) band += spectrum[k];
        }
        if (total > 0 && band >= 0.45 * total) ++voiced;
        if (previous) {
            double difference = 0, larger = 0;
            for (std::size_t k = 0; k < std::min(spectrum.size(), previous->size()); ++k) {
                difference += std::abs(spectrum[k] - (*previous)[k]);
                larger += std::max(spectrum[k], (*previous)[k]);
            }
            if (larger > 0) {
                fluxSum += difference / larger;
                ++fluxCount;
            }
        }
        previous = std::move(spectrum);
    });
    if (blockIndex != scan.levels.size() || fingerprint(file) != before) readFailed(kChangedMessage);
    scan.speechLike = loud > 0 && static_cast<double>(voiced) / static_cast<double>(loud) >= 0.3 && fluxCount > 0 &&
                      fluxSum / static_cast<double>(fluxCount) >= 0.12;
    return scan;
}

}  // namespace klavora::editor
