#include "KlavoraEditor/engine/audio/AudioPreparation.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/audio/RecordingNoiseSuppression.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace klavora::editor::AudioPreparation {

namespace {

constexpr double kChunkSeconds = 2.0;
constexpr std::size_t kSilenceFrames = 4096;
constexpr std::size_t kSpeechBlock = 512;

std::int64_t frameAt(double seconds, double rate) { return static_cast<std::int64_t>(std::llround(seconds * rate)); }

std::shared_ptr<const platform::media::AssetTrack> firstAudioTrack(const std::filesystem::path& url,
                                                                  const MediaReadBackend& backend) {
    auto tracks = backend.assets->load(url.string())->tracks(platform::media::MediaType::audio);
    if (tracks.empty()) throw PCMTrackDrain::DrainError::noAudioTrack(url.filename().string());
    return tracks.front();
}

}  // namespace

void decodeRange(const std::filesystem::path& url, int channelCount, double sampleRate, double start, double end,
                 const Checkpoint& checkpoint, const Progress& progress, const Consumer& consume,
                 const MediaReadBackend& backend) {
    if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || !(start < end))
        throw ClipDerivationError("Choose a nonempty audio range.");
    const int channels = std::max(channelCount, 1);
    std::shared_ptr<const platform::media::AssetTrack> track;
    // One decoder for the whole range: chunks continue where the last one stopped.
    auto source = backend.sound();
    for (double chunkStart = start;; chunkStart += kChunkSeconds) {
        if (checkpoint) checkpoint();
        const double chunkEnd = std::min(chunkStart + kChunkSeconds, end);
        const std::int64_t frames = frameAt(chunkEnd, sampleRate) - frameAt(chunkStart, sampleRate);
        if (!track) track = firstAudioTrack(url, backend);
        std::int64_t delivered = 0;
        runUnchecked(MediaDecode::analysisQueue(), [&] {
            AudioTrackReader reader(track, source, sampleRate, channels, static_cast<double>(frameAt(chunkStart, sampleRate)) / sampleRate,
                                    static_cast<double>(frameAt(chunkEnd, sampleRate)) / sampleRate);
            auto guard = MediaDecodeGuard::make(30, 30);
            PCMTrackDrain::drain(reader, *guard, [&](PcmBuffer& buffer) {
                const auto wanted = static_cast<std::size_t>(std::clamp<std::int64_t>(frames - delivered, 0, static_cast<std::int64_t>(buffer.frames())));
                if (wanted == 0) return;
                for (auto& channel : buffer.channels) channel.resize(wanted);
                consume(buffer);
                delivered += static_cast<std::int64_t>(wanted);
            });
            // Audio missing at the end of the source arrives as silence.
            while (delivered < frames) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frames - delivered, kSilenceFrames));
                PcmBuffer silence;
                silence.sampleRate = sampleRate;
                silence.presentationSeconds = static_cast<double>(frameAt(chunkStart, sampleRate) + delivered) / sampleRate;
                silence.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(n, 0.0f));
                consume(silence);
                delivered += static_cast<std::int64_t>(n);
            }
        });
        if (progress) progress((chunkEnd - start) / (end - start));
        if (!(chunkStart + kChunkSeconds < end)) return;
    }
}

void feedSpeech(PcmBuffer& buffer, SpeechFraming& framing) {
    if (buffer.channels.empty()) throw ClipDerivationError("The speech could not be decoded.");
    const auto& samples = buffer.channels.front();
    std::size_t at = 0;
    while (at < samples.size()) {
        const std::size_t take = std::min(kSpeechBlock - framing.pending.size(), samples.size() - at);
        framing.pending.insert(framing.pending.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                               samples.begin() + static_cast<std::ptrdiff_t>(at + take));
        at += take;
        if (framing.pending.size() == kSpeechBlock) {
            appendSpeechLevel(framing.pending, framing);
            framing.pending.clear();
        }
    }
}

void appendSpeechLevel(const std::vector<float>& block, SpeechFraming& framing) {
    const auto levels = linearToDecibels(block, static_cast<int>(kSpeechBlock));
    if (!levels.empty()) framing.levels.push_back(levels.front());
}

std::vector<SpeechPresence::Span> speechSpans(SpeechFraming& framing, double offset, double limit) {
    if (!framing.pending.empty()) {
        appendSpeechLevel(framing.pending, framing);
        framing.pending.clear();
    }
    constexpr double kBlockSeconds = 0.032;
    std::vector<SpeechPresence::Span> out;
    for (const auto& span : SpeechPresence::spans(SpeechPresence::speechMask(framing.levels, kBlockSeconds), kBlockSeconds))
        out.push_back({offset + span.start, std::min(offset + span.end, limit)});
    return out;
}

void feedMusic(PcmBuffer& buffer, MusicBeatDetector& detector) {
    if (buffer.channels.empty()) throw ClipDerivationError("The music could not be decoded.");
    detector.push(buffer.channels.front().data(), buffer.channels.front().size());
}

std::vector<double> beatTimes(MusicBeatDetector& detector, double sensitivity, double offset) {
    auto times = detector.beats(sensitivity);
    for (double& time : times) time += offset;
    return times;
}

void prepareVoiceCleanup(const std::filesystem::path& source, const std::filesystem::path& output,
                         const Checkpoint& checkpoint, const Progress& progress, std::size_t index, std::size_t count,
                         const MediaReadBackend& backend, platform::media::MovieWriterFactory& writers) {
    auto asset = backend.assets->load(source.string());
    auto tracks = asset->tracks(platform::media::MediaType::audio);
    if (tracks.empty()) throw ClipDerivationError("The selected source has no audio.");
    const double duration = asset->duration().seconds();
    if (!std::isfinite(duration) || !(duration > 0) || duration > 86400)
        throw ClipDerivationError("Choose a readable audio source shorter than 24 hours.");
    int channels = 1;
    if (const auto& format = tracks.front()->audio_format(); format && format->channels > 0) {
        if (format->channels != 1 && format->channels != 2)
            throw ClipDerivationError("Voice cleanup supports mono or stereo sources.");
        channels = format->channels;
    }
    auto writer = runUnchecked(MediaDecode::decodeQueue(), [&] {
        std::filesystem::create_directories(output.parent_path());
        return std::make_shared<RecordingNoiseSuppression>(output, channels, writers);
    });
    try {
        decodeRange(source, channels, NoiseSuppressor::kSampleRate, 0, duration, checkpoint,
                    [&](double fraction) {
                        if (progress) progress((static_cast<double>(index) + fraction) / static_cast<double>(std::max<std::size_t>(count, 1)));
                    },
                    [&](PcmBuffer& buffer) { writer->process(buffer); }, backend);
    } catch (...) {
        runUnchecked(MediaDecode::decodeQueue(), [&] { writer->abandon(); });
        throw;
    }
    runUnchecked(MediaDecode::decodeQueue(), [&] {
        try {
            writer->finish();
        } catch (...) {
            writer->abandon();
            throw;
        }
    });
}

}  // namespace klavora::editor::AudioPreparation
