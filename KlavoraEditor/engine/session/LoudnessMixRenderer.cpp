#include "KlavoraEditor/engine/session/LoudnessMixRenderer.h"

#include "KlavoraEditor/core/model/ClipAnimation.h"
#include "KlavoraEditor/engine/session/ClipDerivationError.h"
#include "platform/media/media_error.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace klavora::editor {

namespace {

constexpr std::size_t kBlockFrames = 4800;

// The frames at which the envelope's linear ramps meet: ends, keys, the frame before a key after a
// hold key, fade ends.
std::vector<int64_t> envelopeBreakPoints(const Clip& clip) {
    const int64_t start = clip.startFrame;
    const int64_t end = clip.startFrame + clip.durationFrames;
    std::vector<int64_t> points = {start, end, start + clip.fadeInFrames, end - clip.fadeOutFrames};
    if (clip.volumeTrack) {
        const auto& keys = clip.volumeTrack->keyframes;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            points.push_back(start + keys[i].frame);
            if (i > 0 && keys[i - 1].interpolationOut == Interpolation::hold) points.push_back(start + keys[i].frame - 1);
        }
    }
    std::erase_if(points, [&](int64_t f) { return f < start || f > end; });
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

struct Voice {
    const Clip* clip = nullptr;
    const Clip* carrier = nullptr;  // the nested timeline clip this one plays inside
    std::filesystem::path url;
    int64_t firstSample = 0;
    int64_t endSample = 0;
    std::unique_ptr<platform::loudness::AudioReader> reader;
    bool failed = false;
    // A retimed clip reads its source through its time map: the decoded samples from `bufferStart`
    // (counted from the reader's start) are kept until the map has moved past them.
    bool retimed = false;
    double readerOrigin = 0;  // source position of the reader's first sample, in samples
    int64_t bufferStart = 0;
    std::vector<float> buffer;
    bool sourceEnded = false;
};

// The source position, in 48 kHz samples, that playback reads at timeline sample `sample`.
double sourceSampleAt(const Clip& clip, int64_t sample, double fps, double rate) {
    const double frame = static_cast<double>(sample) / rate * fps;
    const double progress = clip.sourceProgressAt(frame - static_cast<double>(clip.startFrame));
    const double sourceFrame = static_cast<double>(clip.trimStartFrame) + progress * static_cast<double>(clip.sourceFrameCount());
    return sourceFrame / fps * rate;
}

// Fills `out` (stereo) with the retimed voice's samples for timeline samples [from, from + count),
// interpolating between source samples; answers how many it could give before the source ended.
std::size_t readRetimed(Voice& voice, int64_t from, std::size_t count, double fps, double rate, float* out) {
    std::size_t given = 0;
    for (; given < count; ++given) {
        const double at = sourceSampleAt(*voice.clip, from + static_cast<int64_t>(given), fps, rate) - voice.readerOrigin;
        const auto index = static_cast<int64_t>(std::floor(std::max(at, 0.0)));
        while (!voice.sourceEnded && voice.bufferStart + static_cast<int64_t>(voice.buffer.size() / 2) <= index + 1) {
            constexpr std::size_t kChunk = 4096;
            const std::size_t held = voice.buffer.size();
            voice.buffer.resize(held + kChunk * 2);
            const std::size_t n = voice.reader->read(voice.buffer.data() + held, kChunk);
            voice.buffer.resize(held + n * 2);
            if (n == 0) voice.sourceEnded = true;
        }
        const int64_t local = index - voice.bufferStart;
        const auto held = static_cast<int64_t>(voice.buffer.size() / 2);
        if (local < 0 || local >= held) break;
        const double t = std::clamp(at - static_cast<double>(index), 0.0, 1.0);
        for (int c = 0; c < 2; ++c) {
            const float a = voice.buffer[static_cast<std::size_t>(local * 2 + c)];
            const float b = local + 1 < held ? voice.buffer[static_cast<std::size_t>((local + 1) * 2 + c)] : a;
            out[given * 2 + static_cast<std::size_t>(c)] = static_cast<float>(a + (b - a) * t);
        }
        if (local > 8192) {  // drop what the map has left behind
            voice.buffer.erase(voice.buffer.begin(), voice.buffer.begin() + (local - 1) * 2);
            voice.bufferStart += local - 1;
        }
    }
    return given;
}

} // namespace

bool envelopeHasSound(const Clip& clip) {
    for (int64_t f : envelopeBreakPoints(clip)) {
        if (static_cast<float>(clipGainAt(clip, f)) > 0.0f) return true;
    }
    return false;
}

bool isAudibleClip(const Clip& clip, const Track& track, int64_t fps) {
    if (track.type != MediaKind::audio || track.muted) return false;
    if (clip.mediaType == MediaKind::text) return false;
    if (clip.durationFrames <= 0 || !(clip.volume > 0) || fps <= 0) return false;
    return envelopeHasSound(clip);
}

int64_t LoudnessMixRenderer::expectedSampleCount(const Timeline& timeline) {
    const double end = static_cast<double>(std::max<int64_t>(timelineEndFrame(timeline.tracks), 0));
    return static_cast<int64_t>(std::llround(end / static_cast<double>(std::max<int64_t>(timeline.fps, 1)) * kSampleRate));
}

LoudnessMixRenderer::Outcome LoudnessMixRenderer::render(const std::function<void(double)>& progress,
                                                         const std::atomic<bool>& cancelled) const {
    Outcome outcome;
    const double fps = static_cast<double>(std::max<int64_t>(timeline.fps, 1));
    std::vector<Voice> voices;
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (!isAudibleClip(clip, track, timeline.fps) || missingMediaRefs.count(clip.mediaRef)) continue;
            auto url = urls.find(clip.mediaRef);
            if (clip.sourceClipType == MediaKind::sequence || url == urls.end()) {
                outcome.unreadableMediaRefs.insert(clip.mediaRef);
                continue;
            }
            Voice voice;
            voice.clip = &clip;
            if (auto carrier = carriers.find(clip.id); carrier != carriers.end()) voice.carrier = &carrier->second;
            voice.retimed = clip.speed != 1 || (clip.speedCurve && !clip.speedCurve->isConstant());
            voice.url = url->second;
            voice.firstSample = std::llround(static_cast<double>(clip.startFrame) / fps * kSampleRate);
            voice.endSample = std::llround(static_cast<double>(clip.endFrame()) / fps * kSampleRate);
            voices.push_back(std::move(voice));
        }
    }

    auto meter = meters(2, kSampleRate);
    const int64_t total = expectedSampleCount(timeline);
    std::vector<float> mix(kBlockFrames * 2);
    std::vector<float> source(kBlockFrames * 2);
    for (int64_t blockStart = 0; blockStart < total; blockStart += static_cast<int64_t>(kBlockFrames)) {
        if (cancelled) throw OperationCancelled();
        const auto frames = static_cast<std::size_t>(std::min<int64_t>(kBlockFrames, total - blockStart));
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (Voice& voice : voices) {
            if (voice.failed) continue;
            const int64_t from = std::max(blockStart, voice.firstSample);
            const int64_t to = std::min(blockStart + static_cast<int64_t>(frames), voice.endSample);
            if (from >= to) {
                if (blockStart >= voice.endSample) voice.reader.reset();
                continue;
            }
            if (!voice.reader) {
                double offset = static_cast<double>(voice.clip->trimStartFrame) / fps +
                                static_cast<double>(from - voice.firstSample) / kSampleRate;
                if (voice.retimed) {
                    voice.readerOrigin = std::floor(sourceSampleAt(*voice.clip, from, fps, kSampleRate));
                    offset = voice.readerOrigin / kSampleRate;
                }
                try {
                    voice.reader = readers(voice.url.string(), offset);
                } catch (const platform::media::MediaError&) {
                    voice.failed = true;
                    outcome.unreadableMediaRefs.insert(voice.clip->mediaRef);
                    continue;
                }
            }
            const auto wanted = static_cast<std::size_t>(to - from);
            std::size_t got = 0;
            if (voice.retimed) {
                got = readRetimed(voice, from, wanted, fps, kSampleRate, source.data());
            } else {
                while (got < wanted) {
                    const std::size_t n = voice.reader->read(source.data() + got * 2, wanted - got);
                    if (n == 0) break;  // the source ended: silence for the rest of the clip
                    got += n;
                }
            }
            int64_t cachedFrame = -1;
            double g0 = 0;
            double g1 = 0;
            for (std::size_t i = 0; i < got; ++i) {
                const double position = static_cast<double>(from + static_cast<int64_t>(i)) / kSampleRate * fps;
                const auto frame = static_cast<int64_t>(std::floor(position));
                if (frame != cachedFrame) {
                    cachedFrame = frame;
                    g0 = clipGainAt(*voice.clip, frame);
                    g1 = clipGainAt(*voice.clip, frame + 1);
                    if (voice.carrier) {
                        g0 *= clipGainAt(*voice.carrier, frame);
                        g1 *= clipGainAt(*voice.carrier, frame + 1);
                    }
                }
                const auto gain = static_cast<float>(g0 + (g1 - g0) * (position - static_cast<double>(frame)));
                const std::size_t at = static_cast<std::size_t>(from - blockStart) + i;
                mix[at * 2] += source[i * 2] * gain;
                mix[at * 2 + 1] += source[i * 2 + 1] * gain;
            }
        }
        meter->addFrames(mix.data(), frames);
        if (progress && total > 0) progress(static_cast<double>(blockStart + static_cast<int64_t>(frames)) / static_cast<double>(total));
    }
    outcome.figures = meter->figures();
    return outcome;
}

} // namespace klavora::editor
