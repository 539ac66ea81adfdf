#include "KlavoraEditor/agent/reads/SequenceTranscript.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <set>

namespace klavora::editor {
namespace {

constexpr double kMinimumSpeed = 0.0001;

std::int64_t roundedAway(double value) { return static_cast<std::int64_t>(value < 0 ? -std::round(-value) : std::round(value)); }

std::string reasonOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The file could not be transcribed.";
    }
}

}  // namespace

std::vector<SequenceTranscriptGroup> SequenceTranscript::groups(const std::optional<std::string>& clipId) const {
    std::vector<SequenceTranscriptGroup> out;
    for (const auto& word : words) {
        if (out.empty() || out.back().clipId != word.clipId)
            out.push_back({word.clipId, word.trackIndex, word.clipStartFrame, word.clipEndFrame, {}});
        out.back().words.push_back(&word);
    }
    if (clipId) std::erase_if(out, [&](const SequenceTranscriptGroup& group) { return group.clipId != *clipId; });
    return out;
}

std::vector<Clip> captionSourceClips(const EditorSession& session) {
    const auto& timeline = session.activeTimeline();
    const auto& assets = session.mediaAssetsById();
    std::set<std::string> audioLinks;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips)
            if (clip.mediaType == MediaKind::audio && clip.linkGroupId) audioLinks.insert(*clip.linkGroupId);
    std::vector<Clip> out;
    for (const auto& track : timeline.tracks)
        for (const auto& clip : track.clips) {
            if (clip.mediaType != MediaKind::audio && clip.mediaType != MediaKind::video) continue;
            if (clip.mediaType == MediaKind::video && clip.linkGroupId && audioLinks.contains(*clip.linkGroupId)) continue;
            auto asset = assets.find(clip.mediaRef);
            const bool audible = asset == assets.end() || asset->second->type == MediaKind::audio ||
                                 (asset->second->type == MediaKind::video && asset->second->hasAudio);
            if (audible) out.push_back(clip);
        }
    std::stable_sort(out.begin(), out.end(), [](const Clip& a, const Clip& b) { return a.startFrame < b.startFrame; });
    return out;
}

namespace {

// Where a clip lands a source position (frames at the timeline rate), as a fraction of its length;
// a speed curve turns the fraction of source into the fraction of the clip's timeline length.
double clipTimelineFraction(const Clip& clip, double sourceFrame, double srcStart, double span) {
    const double raw = (sourceFrame - srcStart) / span;
    double f = std::clamp(raw, 0.0, 1.0);
    if (clip.speedCurve && !clip.speedCurve->isConstant() && std::isfinite(raw)) {
        const double total = clip.speedCurve->outputDuration(0, 1);
        if (total > 0 && std::isfinite(total)) f = std::clamp(clip.speedCurve->outputDuration(0, f) / total, 0.0, 1.0);
    }
    return f;
}

struct SourceSpan {
    double start = 0;
    double end = 0;
    double span = 1;
};

SourceSpan sourceSpanOf(const Clip& clip) {
    const double speed = clip.speed <= kMinimumSpeed ? kMinimumSpeed : clip.speed;
    const double start = static_cast<double>(clip.trimStartFrame);
    const double end = start + speed * static_cast<double>(clip.durationFrames);
    return {start, end, std::max(end - start, 1.0)};
}

std::optional<std::pair<std::int64_t, std::int64_t>> framesOfStretch(const Clip& clip, const SourceSpan& source, double a,
                                                                    double b) {
    if (clip.durationFrames <= 0 || !(a < b)) return std::nullopt;
    const std::int64_t clipStart = clip.startFrame, clipEnd = clip.startFrame + clip.durationFrames;
    const double length = static_cast<double>(clip.durationFrames);
    const std::int64_t start = std::clamp(
        roundedAway(clipTimelineFraction(clip, a, source.start, source.span) * length + static_cast<double>(clipStart)),
        clipStart, clipEnd - 1);
    const std::int64_t end = std::clamp(
        roundedAway(clipTimelineFraction(clip, b, source.start, source.span) * length + static_cast<double>(clipStart)),
        start + 1, clipEnd);
    return std::pair{start, end};
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> clipFramesOfSourceStretch(const Clip& clip, std::int64_t fps,
                                                                               double startSeconds, double endSeconds) {
    const auto source = sourceSpanOf(clip);
    const double rate = static_cast<double>(fps);
    return framesOfStretch(clip, source, std::max(startSeconds * rate, source.start), std::min(endSeconds * rate, source.end));
}

std::vector<PlacedWord> mapSpeechWords(const std::vector<SpeechWord>& words, const Clip& clip, std::int64_t fps) {
    std::vector<PlacedWord> out;
    const auto source = sourceSpanOf(clip);
    const double rate = static_cast<double>(fps);
    for (const auto& word : words) {
        if (!word.start || !word.end) continue;
        const double mid = (*word.start + *word.end) / 2 * rate;
        if (!(mid >= source.start && mid < source.end)) continue;
        auto frames = framesOfStretch(clip, source, std::max(*word.start * rate, source.start),
                                      std::min(*word.end * rate, source.end));
        if (frames) out.push_back({frames->first, frames->second, word.text});
    }
    std::stable_sort(out.begin(), out.end(), [](const PlacedWord& x, const PlacedWord& y) {
        return x.startFrame != y.startFrame ? x.startFrame < y.startFrame : x.endFrame < y.endFrame;
    });
    return out;
}

std::map<std::filesystem::path, SecondsWindow> sourceWindowsByURL(const std::vector<TranscriptSourceFragment>& fragments,
                                                                  std::int64_t fps) {
    std::map<std::filesystem::path, SecondsWindow> windows;
    if (fps < 1) return windows;
    std::map<std::filesystem::path, std::pair<double, double>> used;
    for (const auto& fragment : fragments) {
        const double lo = static_cast<double>(fragment.clip.trimStartFrame);
        const double hi = lo + std::max(fragment.clip.speed, kMinimumSpeed) * static_cast<double>(fragment.clip.durationFrames);
        auto [it, fresh] = used.try_emplace(fragment.sourceURL, lo, hi);
        if (!fresh) {
            it->second.first = std::min(it->second.first, lo);
            it->second.second = std::max(it->second.second, hi);
        }
    }
    const double rate = static_cast<double>(fps);
    for (const auto& [url, span] : used)
        if (span.first < span.second) windows[url] = {std::max(span.first / rate - 1, 0.0), span.second / rate + 1};
    return windows;
}

TranscribedSources transcribeFragments(const std::vector<TranscriptSourceFragment>& fragments, std::int64_t fps,
                                       const TranscriptionContext& context,
                                       const std::map<std::filesystem::path, bool>& extractAudio,
                                       SpeechRecognizer& recognizer) {
    const auto windows = sourceWindowsByURL(fragments, fps);
    std::vector<std::filesystem::path> urls;
    for (const auto& fragment : fragments)
        if (std::find(urls.begin(), urls.end(), fragment.sourceURL) == urls.end()) urls.push_back(fragment.sourceURL);

    auto transcribeOne = [&](const std::filesystem::path& url) -> SpeechTranscript {
        auto extract = extractAudio.find(url);
        const bool mustExtract = extract == extractAudio.end() || extract->second;
        auto window = windows.find(url);
        const std::optional<SecondsWindow> stretch =
            window == windows.end() ? std::nullopt : std::optional<SecondsWindow>(window->second);
        if (!context.preferredLocale) {
            auto whole = recognizer.cachedTranscript(url, mustExtract);
            return stretch ? whole.restricted(stretch->lower, stretch->upper) : whole;
        }
        auto fresh = recognizer.recognise(url, *context.preferredLocale, stretch, mustExtract);
        if (!stretch && fresh.words.empty()) recognizer.markNoSpeech(url);
        return fresh;
    };
    std::vector<std::future<SpeechTranscript>> running;
    running.reserve(urls.size());
    for (const auto& url : urls) running.push_back(std::async(std::launch::async, transcribeOne, url));
    TranscribedSources out;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        try {
            out.transcripts[urls[i]] = running[i].get();
        } catch (...) {
            out.skipped.push_back({{"file", urls[i].filename().string()}, {"reason", reasonOf(std::current_exception())}});
        }
    }
    return out;
}

SequenceTranscriptJob prepareSequenceTranscript(const EditorSession& session, const TranscriptionContext& context) {
    SequenceTranscriptJob job;
    job.context = context;
    const auto& timeline = session.activeTimeline();
    job.fps = timeline.fps;
    std::map<std::string, std::shared_ptr<LibraryAsset>> assets;
    for (const auto& asset : session.libraryAssets()) assets.try_emplace(asset->id, asset);
    for (const auto& clip : captionSourceClips(session)) {
        auto location = session.clipLocation(clip.id);
        auto asset = assets.find(clip.mediaRef);
        if (!location || asset == assets.end()) continue;
        job.fragments.push_back({clip.id, static_cast<std::int64_t>(location->trackIndex), clip, asset->second->url});
        job.extractAudio[asset->second->url] = asset->second->type == MediaKind::video;
    }
    std::stable_sort(job.fragments.begin(), job.fragments.end(),
                     [](const auto& a, const auto& b) { return a.clip.startFrame < b.clip.startFrame; });
    return job;
}

SequenceTranscript assembleSequenceTranscript(const SequenceTranscriptJob& job, const TranscribedSources& sources) {
    SequenceTranscript transcript;
    transcript.context = job.context;
    transcript.skipped = sources.skipped;
    for (const auto& fragment : job.fragments) {
        auto found = sources.transcripts.find(fragment.sourceURL);
        if (found == sources.transcripts.end()) continue;
        for (auto& placed : mapSpeechWords(found->second.words, fragment.clip, job.fps)) {
            transcript.words.push_back({static_cast<std::int64_t>(transcript.words.size()), fragment.clipId,
                                        fragment.trackIndex, fragment.clip.startFrame,
                                        fragment.clip.startFrame + fragment.clip.durationFrames, std::move(placed.text),
                                        placed.startFrame, placed.endFrame});
        }
    }
    return transcript;
}

void sequenceTranscript(EditorSession& session, const TranscriptionContext& context,
                        std::shared_ptr<SpeechRecognizer> recognizer, const MainThreadEnvironment& environment,
                        std::function<void(SequenceTranscript)> completion) {
    auto job = std::make_shared<SequenceTranscriptJob>(prepareSequenceTranscript(session, context));
    auto runOnMain = environment.runOnMain;
    environment.runInBackground([job, recognizer, runOnMain, completion = std::move(completion)] {
        auto sources = std::make_shared<TranscribedSources>(
            transcribeFragments(job->fragments, job->fps, job->context, job->extractAudio, *recognizer));
        runOnMain([job, sources, completion] { completion(assembleSequenceTranscript(*job, *sources)); });
    });
}

}  // namespace klavora::editor
