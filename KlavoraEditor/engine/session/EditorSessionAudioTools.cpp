// The audio tools' session operations: beat detection of a music clip into timeline markers, and
// music ducked under the speech of chosen clips.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/audio/AudioPreparation.h"
#include "KlavoraEditor/engine/audio/AudioToolTargets.h"
#include "KlavoraEditor/engine/audio/MusicBeatDetector.h"
#include "KlavoraEditor/engine/beatcues/BeatCues.h"
#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"

#include <cmath>

namespace klavora::editor {

namespace {

constexpr const char* kDetectingBeatsLabel = "Detecting beats (pauses during playback)";
constexpr double kBeatRate = 16000;
constexpr double kMaxBeatSeconds = 1800;
constexpr const char* kDuckingLabel = "Ducking music (pauses during playback)";
constexpr double kSpeechRate = 16000;
constexpr double kMaxSpeechSeconds = 1800;
constexpr double kDuckAttack = 0.1;
constexpr double kDuckRelease = 0.35;

// A speech clip's source and where its source plays on the timeline.
struct SpeechSource {
    Clip clip;
    std::filesystem::path file;
    double lower = 0;
    double upper = 0;
};

bool onAudibleTrack(const Timeline& timeline, const Clip& clip) {
    for (const Track& track : timeline.tracks) {
        if (track.type != MediaKind::audio || track.muted) continue;
        for (const Clip& candidate : track.clips)
            if (candidate.id == clip.id) return clip.volume > 0;
    }
    return false;
}

}  // namespace

void EditorSession::detectMusicBeats(const std::string& clipId, const std::string& actionName, double sensitivity,
                                     Completion<int> completion) {
    const Timeline timeline = activeTimeline();
    const std::vector<Clip> targets = audioToolTargets(timeline, {clipId});
    if (targets.size() != 1 || targets.front().mediaType != MediaKind::audio) throw ClipDerivationError("Choose one music clip.");
    if (!std::isfinite(sensitivity) || sensitivity < 1 || sensitivity > 4)
        throw ClipDerivationError("Beat sensitivity must be between 1 and 4.");
    const Clip music = targets.front();
    const auto urls = resolveManifestEntryURLs();
    const auto url = urls.find(music.mediaRef);
    if (url == urls.end() || isMediaUnavailable(music.mediaRef) || !mediaReads)
        throw ClipDerivationError("The music source is unavailable.");
    const auto [lower, upper] = sourceSecondsRange(music, timeline.fps);
    if (upper - lower > kMaxBeatSeconds) throw ClipDerivationError("Choose up to 30 minutes of music for beat detection.");

    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    runMediaOperation<std::vector<double>>(
        kDetectingBeatsLabel, ClipDerivationActivity::Kind::audio,
        [permit, file = url->second, backend = mediaReads, from = lower, to = upper, sensitivity](
            const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
            *permit = ConcurrencyGate::audioAnalysis().acquire(cancelled);
            MusicBeatDetector detector;
            AudioPreparation::decodeRange(
                file, 1, kBeatRate, from, to,
                [&cancelled] {
                    if (cancelled) throw OperationCancelled();
                },
                progress, [&detector](PcmBuffer& buffer) { AudioPreparation::feedMusic(buffer, detector); }, *backend);
            return AudioPreparation::beatTimes(detector, sensitivity, from);
        },
        [permit](std::vector<double> beats) {
            permit->reset();
            return beats;
        },
        [this, permit, music, timelineId = timeline.id, actionName, completion = std::move(completion)](
            std::optional<std::vector<double>> beats, std::exception_ptr error) {
            permit->reset();
            if (error || !beats) {
                if (completion) completion(std::nullopt, error);
                return;
            }
            try {
                // The clip as it is now: the markers follow where it plays after the analysis.
                const Timeline& current = activeTimeline();
                if (current.id != timelineId) throw ClipDerivationError("The timeline changed while its beats were found. Nothing was changed; try again.");
                const auto now = clip(music.id);
                if (!now) throw ClipDerivationError("The music clip was removed while its beats were found. Nothing was changed.");
                auto markers = BeatCues::cues(*beats, *now, current);
                const int added = static_cast<int>(markers.size() - current.markers.size());
                if (added > 0) applyMarkers(std::move(markers), timelineId, actionName);
                if (completion) completion(added, nullptr);
            } catch (...) {
                if (completion) completion(std::nullopt, std::current_exception());
            }
        });
}

void EditorSession::duckMusic(const std::set<std::string>& musicIds, const std::set<std::string>& speechIds,
                              bool replaceAutomation, const std::string& actionName, double reductionDB,
                              Completion<int> completion) {
    const Timeline timeline = activeTimeline();
    const std::vector<Clip> music = audioToolTargets(timeline, musicIds);
    std::vector<Clip> speech;
    for (const Clip& clip : audioToolTargets(timeline, speechIds))
        if (onAudibleTrack(timeline, clip)) speech.push_back(clip);
    if (speech.empty()) throw ClipDerivationError("Choose an unmuted speech track with audible clips.");
    for (const Clip& m : music) {
        for (const Clip& v : speech)
            if (m.id == v.id) throw ClipDerivationError("Choose different clips for music and speech.");
    }
    // A bad music clip or a keyframe conflict surfaces now, before the slow analysis.
    for (const Clip& m : music) duckedMusicClip(m, {}, timeline.fps, replaceAutomation, reductionDB, kDuckAttack, kDuckRelease);
    const auto urls = resolveManifestEntryURLs();
    std::vector<SpeechSource> sources;
    double total = 0;
    for (const Clip& clip : speech) {
        const auto url = urls.find(clip.mediaRef);
        if (url == urls.end() || isMediaUnavailable(clip.mediaRef) || !mediaReads)
            throw ClipDerivationError("The speech source is unavailable.");
        const auto [lower, upper] = sourceSecondsRange(clip, timeline.fps);
        total += upper - lower;
        sources.push_back({clip, url->second, lower, upper});
    }
    if (total > kMaxSpeechSeconds) throw ClipDerivationError("Choose up to 30 minutes of speech at a time.");

    std::vector<std::string> musicIdsInOrder;
    for (const Clip& m : music) musicIdsInOrder.push_back(m.id);
    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    auto changed = std::make_shared<int>(0);
    runMediaOperation<std::vector<FrameRange>>(
        kDuckingLabel, ClipDerivationActivity::Kind::audio,
        [permit, sources, backend = mediaReads, fps = timeline.fps](const ProgressReporter& progress,
                                                                     const std::atomic<bool>& cancelled) {
            *permit = ConcurrencyGate::audioAnalysis().acquire(cancelled);
            std::vector<FrameRange> ranges;
            for (std::size_t i = 0; i < sources.size(); ++i) {
                const SpeechSource& source = sources[i];
                AudioPreparation::SpeechFraming framing;
                AudioPreparation::decodeRange(
                    source.file, 1, kSpeechRate, source.lower, source.upper,
                    [&cancelled] {
                        if (cancelled) throw OperationCancelled();
                    },
                    [&](double fraction) {
                        if (progress) progress((static_cast<double>(i) + fraction) / static_cast<double>(sources.size()));
                    },
                    [&framing](PcmBuffer& buffer) { AudioPreparation::feedSpeech(buffer, framing); }, *backend);
                for (const auto& span : AudioPreparation::speechSpans(framing, source.lower, source.upper)) {
                    const auto start = BeatCues::timelineFrame(span.start, source.clip, fps).value_or(source.clip.startFrame);
                    const auto end = BeatCues::timelineFrame(span.end, source.clip, fps).value_or(source.clip.endFrame());
                    if (start < end) ranges.push_back({start, end});
                }
            }
            return ranges;
        },
        [this, permit, changed, timelineId = timeline.id, musicIdsInOrder, replaceAutomation, reductionDB,
         actionName](std::vector<FrameRange> ranges) {
            permit->reset();
            if (ranges.empty())
                throw ClipDerivationError("No audible speech intervals were detected. The music was left unchanged.");
            Timeline edited = activeTimeline();
            if (edited.id != timelineId)
                throw ClipDerivationError("The timeline changed while its speech was analysed. Nothing was changed; try again.");
            for (const std::string& id : musicIdsInOrder) {
                auto location = clipLocation(id);
                if (!location) throw ClipDerivationError("A music clip was removed while the speech was analysed. Nothing was changed.");
                Clip& clip = edited.tracks[location->trackIndex].clips[location->clipIndex];
                Clip ducked = duckedMusicClip(clip, ranges, edited.fps, replaceAutomation, reductionDB, kDuckAttack, kDuckRelease);
                if (!(ducked == clip)) ++*changed;
                clip = std::move(ducked);
            }
            if (*changed > 0) replaceActiveTimelineValidated(edited, actionName);
            return ranges;
        },
        [permit, changed, completion = std::move(completion)](std::optional<std::vector<FrameRange>> ranges,
                                                              std::exception_ptr error) {
            permit->reset();
            if (!completion) return;
            if (error || !ranges) {
                completion(std::nullopt, error);
            } else {
                completion(*changed, nullptr);
            }
        });
}

}  // namespace klavora::editor
