#include "KlavoraEditor/engine/export/OutputSurveys.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "platform/loudness/loudness_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace klavora::editor {

namespace OutputPictureSurvey {

std::optional<double> frameDuration(double nominalFrameRate) {
    if (std::isnan(nominalFrameRate)) return 1.0;
    const double rounded = std::round(nominalFrameRate);
    if (rounded > 10000) return std::nullopt;
    return 1.0 / std::max(rounded, 1.0);
}

std::optional<int64_t> frameTiming(double durationSeconds, double frameSeconds) {
    if (!std::isfinite(frameSeconds) || frameSeconds < 0.0001 || frameSeconds > 3600) return std::nullopt;
    if (!(std::isfinite(durationSeconds) && durationSeconds > 0)) return 0;
    const double frames = std::round(durationSeconds / frameSeconds);
    if (frames > 100'000'000) return std::nullopt;
    return static_cast<int64_t>(frames);
}

bool isBlack(const platform::media::VideoFrame& frame, const Settings& settings) {
    if (frame.width < 1 || frame.height < 1) return false;
    // The picture brought down to fit the survey size, keeping its aspect; each cell the mean gray of its pixels.
    const double scale = std::min({1.0, settings.maximumWidth / frame.width, settings.maximumHeight / frame.height});
    const int width = std::max(1, static_cast<int>(std::round(frame.width * scale)));
    const int height = std::max(1, static_cast<int>(std::round(frame.height * scale)));
    const int threshold = std::clamp(static_cast<int>(std::floor(settings.blackLuma * 255)), 0, 255);
    int64_t dark = 0;
    for (int cy = 0; cy < height; ++cy) {
        const int y0 = cy * frame.height / height, y1 = std::max(y0 + 1, (cy + 1) * frame.height / height);
        for (int cx = 0; cx < width; ++cx) {
            const int x0 = cx * frame.width / width, x1 = std::max(x0 + 1, (cx + 1) * frame.width / width);
            double sum = 0;
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* row = frame.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.stride);
                for (int x = x0; x < x1; ++x) {
                    const std::uint8_t* p = row + x * 4;
                    sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
                }
            }
            const double gray = sum / static_cast<double>((y1 - y0) * (x1 - x0));
            if (static_cast<int>(std::round(gray)) <= threshold) ++dark;
        }
    }
    return settings.blackCoverage * static_cast<double>(width * height) <= static_cast<double>(dark);
}

Report survey(const std::filesystem::path& url, const Settings& settings, const OutputSurveyControl& control,
              const ExportBackend& backend) {
    Report report;
    const auto asset = backend.probe->load(url.string());
    const auto tracks = asset->tracks(platform::media::MediaType::video);
    if (tracks.empty()) return report;
    const auto track = tracks.front();
    report.hasVideoTrack = true;
    std::optional<double> frameSeconds;
    if (const auto& minimum = track->description().min_frame_duration; minimum && minimum->is_valid()) {
        const double seconds = minimum->seconds();
        if (std::isfinite(seconds) && seconds >= 0.0001 && seconds <= 3600) frameSeconds = seconds;
    }
    if (!frameSeconds) frameSeconds = frameDuration(track->nominal_frame_rate().value_or(std::nan("")));
    if (!frameSeconds) throw SurveyError(SurveyError::Kind::unreadableTiming);
    const double f = *frameSeconds;
    const double duration = track->time_range().duration().seconds();
    const auto timing = frameTiming(duration, f);
    if (!timing) throw SurveyError(SurveyError::Kind::unreadableTiming);
    const int64_t frames = *timing;
    report.frameCount = frames;
    report.framesPerSecond = 1 / f;
    if (frames == 0) return report;

    const double start = track->time_range().start().seconds();
    const auto source = backend.frames();
    int64_t sinceCheckpoint = 0;
    bool stopped = false;
    // One frame judged; none when the checkpoint said stop.
    auto read = [&](int64_t k) -> std::optional<bool> {
        if (sinceCheckpoint >= settings.framesPerChunk) {
            sinceCheckpoint = 0;
            if (control.checkpoint && !control.checkpoint()) {
                stopped = true;
                return std::nullopt;
            }
        }
        ++sinceCheckpoint;
        const auto time = platform::media::MediaTime::from_seconds(start + f * static_cast<double>(k) + f / 2, 90000);
        const auto picture = withinDeadline<std::shared_ptr<const platform::media::VideoFrame>>(
            settings.frameReadTimeout, [source, track, time] { return source->frame(*track, time); });
        return picture && isBlack(*picture, settings);
    };
    const int64_t minRun = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(settings.minimumRunSeconds / f - 1e-9)));
    const double spacing = std::max(settings.minimumSpacingSeconds, duration / static_cast<double>(std::max<int64_t>(settings.maximumSamples, 1)));
    const int64_t stride = std::max<int64_t>(1, std::llround(spacing / f));
    const int64_t step = std::min(stride, minRun);
    std::vector<int64_t> samples;
    for (int64_t k = 0; k < frames; k += step) samples.push_back(k);
    if (samples.back() != frames - 1) samples.push_back(frames - 1);

    std::vector<bool> flags;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto black = read(samples[i]);
        if (!black) break;
        flags.push_back(*black);
        if (control.progress) control.progress(static_cast<double>(i + 1) * 0.9 / static_cast<double>(samples.size()));
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t i = 0; i < flags.size();) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < flags.size() && flags[j]) ++j;
        ranges.emplace_back(i, j);
        i = j;
    }
    bool walking = !stopped;
    for (const auto& [a, b] : ranges) {
        const int64_t before = a == 0 ? -1 : samples[a - 1];
        const int64_t after = b < samples.size() ? samples[b] : frames;
        if (after - before - 1 < minRun) continue;
        int64_t runStart = samples[a];
        bool dropped = false;
        while (runStart - 1 > before) {
            const auto black = read(runStart - 1);
            if (!black) {
                dropped = true;
                break;
            }
            if (!*black) break;
            --runStart;
        }
        if (dropped) break;
        int64_t runEnd = frames;
        if (b < samples.size()) {
            runEnd = samples[b - 1] + 1;
            if (b < flags.size() && walking) {
                while (runEnd < samples[b]) {
                    const auto black = read(runEnd);
                    if (!black) {
                        dropped = true;
                        break;
                    }
                    if (!*black) break;
                    ++runEnd;
                }
            }
        }
        if (dropped) break;
        if (runEnd - runStart >= minRun) report.blackRuns.push_back({runStart, runEnd});
    }
    report.partial = stopped;
    if (control.progress) control.progress(1.0);
    return report;
}

}  // namespace OutputPictureSurvey

namespace OutputAudioSurvey {

namespace {

const std::array<std::array<float, 12>, 3>& interpolationFilters() {
    static const auto filters = [] {
        std::array<std::array<float, 12>, 3> bank{};
        for (int j = 1; j <= 3; ++j) {
            const double p = j / 4.0;
            std::array<double, 12> taps{};
            double sum = 0;
            for (int k = -5; k <= 6; ++k) {
                const double t = p - k;
                const double s = t == 0 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
                const double window = (std::cos(std::numbers::pi * t / 6.5) + 1) * 0.5;
                taps[static_cast<std::size_t>(k + 5)] = s * window;
                sum += s * window;
            }
            for (std::size_t i = 0; i < 12; ++i) bank[static_cast<std::size_t>(j - 1)][i] = static_cast<float>(taps[i] / sum);
        }
        return bank;
    }();
    return filters;
}

}  // namespace

struct LevelMeter::State {
    Settings settings;
    int channels = 1;
    double sampleRate = 0;
    int64_t windowSamples = 1;
    int64_t chunkFirstSample = 0;
    int64_t chunkSamples = 0;
    std::vector<std::vector<double>> windowSums;
    std::vector<int64_t> windowCounts;
    std::vector<int64_t> clipRuns;
    std::vector<ClipSpan> clips;
    float samplePeak = 0;
    int64_t samplePeakSample = 0;
    float truePeak = 0;
    int64_t truePeakSample = 0;
    int64_t oversampledFrames = 0;
    std::vector<std::vector<float>> history;
    platform::loudness::LoudnessMeterFactory meters;
    std::unique_ptr<platform::loudness::LoudnessMeter> loudness;
    std::optional<double> pendingChunkStart;

    void recordClip(double seconds, float level) {
        if (!clips.empty() && seconds - clips.back().endSeconds <= settings.clipGroupSeconds) {
            clips.back().endSeconds = std::max(seconds, clips.back().endSeconds);
            clips.back().peak = std::max(level, clips.back().peak);
        } else {
            clips.push_back({seconds, seconds, level});
        }
    }
};

LevelMeter::LevelMeter(const Settings& settings, int channels, platform::loudness::LoudnessMeterFactory meters)
    : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->meters = std::move(meters);
    state_->channels = std::clamp(channels, 1, 2);
    state_->windowSums.resize(static_cast<std::size_t>(state_->channels));
    state_->clipRuns.assign(static_cast<std::size_t>(state_->channels), 0);
    state_->history.assign(static_cast<std::size_t>(state_->channels), std::vector<float>(11, 0.0f));
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::beginChunk(double seconds) {
    State& s = *state_;
    s.chunkSamples = 0;
    s.chunkFirstSample = s.sampleRate > 0 ? std::llround(seconds * s.sampleRate) : 0;
    s.pendingChunkStart = seconds;
}

void LevelMeter::consume(const float* interleaved, std::size_t n, int bufferChannels, double rate) {
    State& s = *state_;
    if (n == 0 || !interleaved || bufferChannels < 1) return;
    if (!(rate >= 1 && rate <= 1536000)) throw SurveyError();
    if (s.sampleRate == 0) {
        s.sampleRate = rate;
        s.windowSamples = std::max<int64_t>(1, std::llround(rate * s.settings.windowSeconds));
        try {
            if (s.meters) s.loudness = s.meters(static_cast<unsigned>(s.channels), static_cast<unsigned>(rate));
        } catch (const std::exception&) {
            s.loudness.reset();
        }
    }
    if (s.pendingChunkStart) {
        s.chunkFirstSample = std::llround(*s.pendingChunkStart * s.sampleRate);
        s.pendingChunkStart.reset();
    }
    const int c = std::min(s.channels, bufferChannels);
    const int64_t first = s.chunkFirstSample + s.chunkSamples;
    auto sample = [&](int channel, std::size_t i) { return interleaved[i * static_cast<std::size_t>(bufferChannels) + static_cast<std::size_t>(channel)]; };

    for (std::size_t b = 0; b < n;) {
        const int64_t window = (first + static_cast<int64_t>(b)) / s.windowSamples;
        const std::size_t length = static_cast<std::size_t>(std::min<int64_t>((window + 1) * s.windowSamples - (first + static_cast<int64_t>(b)),
                                                                              static_cast<int64_t>(n - b)));
        if (static_cast<int64_t>(s.windowCounts.size()) <= window) {
            s.windowCounts.resize(static_cast<std::size_t>(window + 1), 0);
            for (auto& sums : s.windowSums) sums.resize(static_cast<std::size_t>(window + 1), 0.0);
        }
        for (int ch = 0; ch < c; ++ch) {
            double squares = 0;
            for (std::size_t i = b; i < b + length; ++i) squares += static_cast<double>(sample(ch, i)) * sample(ch, i);
            s.windowSums[static_cast<std::size_t>(ch)][static_cast<std::size_t>(window)] += squares;
        }
        s.windowCounts[static_cast<std::size_t>(window)] += static_cast<int64_t>(length);
        b += length;
    }
    if (s.loudness) {
        std::vector<float> frames(n * static_cast<std::size_t>(s.channels), 0.0f);
        for (std::size_t i = 0; i < n; ++i)
            for (int ch = 0; ch < s.channels; ++ch) frames[i * static_cast<std::size_t>(s.channels) + static_cast<std::size_t>(ch)] = sample(std::min(ch, c - 1), i);
        s.loudness->addFrames(frames.data(), n);
    }
    float bufferPeak = 0;
    std::size_t bufferPeakIndex = 0;
    for (int ch = 0; ch < c; ++ch) {
        float largest = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (std::abs(sample(ch, i)) > largest) {
                largest = std::abs(sample(ch, i));
                at = i;
            }
        if (largest > bufferPeak) {
            bufferPeak = largest;
            bufferPeakIndex = at;
        }
        int64_t& run = s.clipRuns[static_cast<std::size_t>(ch)];
        if (largest >= s.settings.clipLevel) {
            for (std::size_t i = 0; i < n; ++i) {
                const float level = std::abs(sample(ch, i));
                run = level >= s.settings.clipLevel ? run + 1 : 0;
                if (run >= s.settings.clipRunLength || level > 1.0f)
                    s.recordClip(static_cast<double>(first + static_cast<int64_t>(i)) / s.sampleRate, level);
            }
        } else {
            run = 0;
        }
    }
    if (bufferPeak > s.samplePeak) {
        s.samplePeak = bufferPeak;
        s.samplePeakSample = first + static_cast<int64_t>(bufferPeakIndex);
    }
    const auto budget = static_cast<int64_t>(s.settings.truePeakBudgetSeconds * s.sampleRate);
    const bool oversample = bufferPeak >= s.settings.truePeakGate && s.oversampledFrames < budget;
    if (oversample) s.oversampledFrames += static_cast<int64_t>(n);
    for (int ch = 0; ch < c; ++ch) {
        auto& history = s.history[static_cast<std::size_t>(ch)];
        std::vector<float> signal(history);
        for (std::size_t i = 0; i < n; ++i) signal.push_back(sample(ch, i));
        if (oversample) {
            for (const auto& taps : interpolationFilters()) {
                float largest = 0;
                std::size_t at = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    float value = 0;
                    for (std::size_t t = 0; t < 12; ++t) value += signal[k + t] * taps[t];
                    if (std::abs(value) > largest) {
                        largest = std::abs(value);
                        at = k;
                    }
                }
                const int64_t position = std::max<int64_t>(first + static_cast<int64_t>(at) - 6, 0);
                if (largest > s.truePeak) {
                    s.truePeak = largest;
                    s.truePeakSample = position;
                }
                if (largest >= 1.0f) s.recordClip(static_cast<double>(position) / s.sampleRate, largest);
            }
        }
        history.assign(signal.end() - 11, signal.end());
    }
    s.chunkSamples += static_cast<int64_t>(n);
}

void LevelMeter::finish(Report& report) const {
    const State& s = *state_;
    report.sampleRate = s.sampleRate;
    report.windowPower.clear();
    for (std::size_t i = 0; i < s.windowCounts.size(); ++i) {
        double power = 0;
        for (const auto& sums : s.windowSums)
            if (i < sums.size()) power = std::max(power, sums[i] / static_cast<double>(std::max<int64_t>(s.windowCounts[i], 1)));
        report.windowPower.push_back(static_cast<float>(power));
    }
    report.clipSpans = s.clips;
    report.samplePeak = s.samplePeak;
    report.truePeak = std::max(s.truePeak, s.samplePeak);
    report.truePeakSeconds =
        s.sampleRate > 0 ? static_cast<double>(s.truePeak >= s.samplePeak ? s.truePeakSample : s.samplePeakSample) / s.sampleRate : 0;
    if (!report.partial && s.loudness) report.integratedLoudness = s.loudness->figures().integratedLUFS;
}

Report survey(const std::filesystem::path& url, const Settings& settings, const OutputSurveyControl& control,
              const ExportBackend& backend) {
    if (!backend.loudnessMeters)
        throw std::runtime_error("Sound checks are not set up in this program: its loudness meter is missing.");
    Report report;
    const auto asset = backend.probe->load(url.string());
    const auto tracks = asset->tracks(platform::media::MediaType::audio);
    if (tracks.empty()) return report;
    const auto track = tracks.front();
    double duration = track->time_range().duration().seconds();
    if (!std::isfinite(duration) || duration < 0) duration = 0;
    if (duration > 1e8) throw SurveyError();
    int channels = track->audio_format() ? track->audio_format()->channels : 1;
    channels = channels == 0 ? 1 : std::min(channels, 2);
    LevelMeter meter(settings, channels, backend.loudnessMeters);
    report.hasAudioTrack = true;
    report.channelCount = channels;
    report.windowSeconds = settings.windowSeconds;
    report.durationSeconds = duration;
    for (double start = 0; duration > 0;) {
        if (control.checkpoint && !control.checkpoint()) {
            report.partial = true;
            break;
        }
        meter.beginChunk(start);
        const double end = std::min(start + settings.chunkSeconds, duration);
        auto reader = backend.audioReaders(url.string(), start, static_cast<unsigned>(channels));
        const double rate = reader->sampleRate();
        const int readerChannels = static_cast<int>(reader->channels());
        int64_t remaining = std::llround((end - start) * rate);
        std::vector<float> buffer(4096 * static_cast<std::size_t>(readerChannels));
        while (remaining > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(remaining, 4096));
            const std::size_t got = reader->read(buffer.data(), want);
            if (got == 0) break;
            meter.consume(buffer.data(), got, readerChannels, rate);
            remaining -= static_cast<int64_t>(got);
        }
        report.coveredSeconds = end;
        if (control.progress) control.progress(end / duration);
        if (start + settings.chunkSeconds < duration) {
            start += settings.chunkSeconds;
        } else {
            break;
        }
    }
    meter.finish(report);
    return report;
}

}  // namespace OutputAudioSurvey

DeliveryCheckLane::Analyzers standardCheckAnalyzers(const ExportBackend& backend) {
    DeliveryCheckLane::Analyzers analyzers;
    analyzers.audio = [backend](const std::filesystem::path& url, const OutputSurveyControl& control) {
        return OutputAudioSurvey::survey(url, OutputAudioSurvey::Settings(), control, backend);
    };
    analyzers.picture = [backend](const std::filesystem::path& url, const OutputSurveyControl& control) {
        return OutputPictureSurvey::survey(url, OutputPictureSurvey::Settings(), control, backend);
    };
    return analyzers;
}

}  // namespace klavora::editor
