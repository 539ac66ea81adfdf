// Loudness measurement of the active timeline's mix or of chosen clips in it, and normalisation to
// a target under a true-peak ceiling as one undo step. Both run as media operations under the
// process-wide audio analysis permit and check afterwards that nothing they read has changed.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/persistence/document/LibraryRestore.h"
#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"
#include "KlavoraEditor/engine/session/LoudnessMixRenderer.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace klavora::editor {

namespace {

constexpr const char* kMeasuringLabel = "Measuring loudness (pauses during playback)";
constexpr const char* kNormalizingLabel = "Normalizing loudness (pauses during playback)";
constexpr const char* kProjectChanged =
    "The project changed while its loudness was being measured. Nothing was changed; measure again.";
constexpr const char* kSourceChanged =
    "A source changed while its loudness was being measured. Nothing was changed; measure again.";
constexpr int kMaxNesting = 8;
constexpr std::size_t kMaxChosenClips = 100;

// What the change check compares after a measurement.
struct CapturedProject {
    std::optional<std::filesystem::path> url;
    std::string activeTimelineId;
    std::vector<Timeline> timelines;
};

// The clips of a nested timeline's unmuted audio tracks as they play inside the sequence clip.
std::vector<Clip> nestedAudioClips(const Clip& sequenceClip, const Timeline& nested) {
    std::vector<Clip> out;
    const int64_t offset = sequenceClip.startFrame - sequenceClip.trimStartFrame;
    const int64_t windowStart = sequenceClip.startFrame;
    const int64_t windowEnd = sequenceClip.endFrame();
    for (const Track& track : nested.tracks) {
        if (track.type != MediaKind::audio || track.muted) continue;
        for (Clip clip : track.clips) {
            clip.startFrame += offset;
            const int64_t start = std::max(clip.startFrame, windowStart);
            const int64_t end = std::min(clip.endFrame(), windowEnd);
            if (start >= end) continue;
            clip.trimStartFrame += start - clip.startFrame;
            clip.startFrame = start;
            clip.durationFrames = end - start;
            clip.id = sequenceClip.id + "/" + clip.id;
            out.push_back(std::move(clip));
        }
    }
    return out;
}

// Replaces every nested timeline clip of the audio tracks with the audio clips it plays, so the
// renderer mixes what the composition plays. Each inner clip keeps the outermost nested clip as its
// carrier (its gain applies); the static volume of the nests between them carries through.
void flattenNestedAudio(Timeline& timeline, const std::vector<Timeline>& timelines, std::map<std::string, Clip>& carriers) {
    std::function<void(const Clip&, const Clip&, double, std::set<std::string>, int, std::vector<Clip>&)> expand =
        [&](const Clip& nest, const Clip& carrier, double volume, std::set<std::string> visited, int depth,
            std::vector<Clip>& out) {
            auto nested = std::find_if(timelines.begin(), timelines.end(),
                                       [&](const Timeline& t) { return t.id == nest.mediaRef; });
            if (depth >= kMaxNesting || visited.count(nest.mediaRef) || nested == timelines.end()) return;
            visited.insert(nest.mediaRef);
            for (Clip inner : nestedAudioClips(nest, *nested)) {
                if (inner.sourceClipType == MediaKind::sequence) {
                    expand(inner, carrier, volume * inner.volume, visited, depth + 1, out);
                    continue;
                }
                inner.volume *= volume;
                carriers[inner.id] = carrier;
                out.push_back(std::move(inner));
            }
        };
    for (Track& track : timeline.tracks) {
        if (track.type != MediaKind::audio) continue;
        std::vector<Clip> clips;
        for (Clip& clip : track.clips) {
            if (clip.sourceClipType != MediaKind::sequence) {
                clips.push_back(std::move(clip));
                continue;
            }
            expand(clip, clip, 1.0, {timeline.id}, 0, clips);
        }
        track.clips = std::move(clips);
    }
}

} // namespace

std::map<std::string, std::filesystem::path> EditorSession::resolveManifestEntryURLs() const {
    std::map<std::string, std::filesystem::path> urls;
    if (!mediaManifest) return urls;
    auto entries = mediaManifest->find("entries");
    if (entries == mediaManifest->end() || !entries->is_array()) return urls;
    for (const auto& entry : *entries) {
        auto id = entry.find("id");
        if (id == entry.end() || !id->is_string()) continue;
        if (auto url = LibraryRestore::entryFileURL(entry, projectURL)) urls.emplace(id->get<std::string>(), *url);
    }
    return urls;
}

std::vector<Clip> EditorSession::loudnessClips(const std::optional<std::set<std::string>>& clipIds) const {
    const Timeline& timeline = activeTimeline();
    std::map<std::string, Clip> audible;
    for (const Track& track : timeline.tracks) {
        for (const Clip& clip : track.clips) {
            if (isAudibleClip(clip, track, timeline.fps)) audible.emplace(clip.id, clip);
        }
    }
    auto sortedValues = [](const std::map<std::string, Clip>& clips) {
        std::vector<Clip> out;
        for (const auto& [id, clip] : clips) out.push_back(clip);
        return out;
    };
    if (!clipIds) {
        if (audible.empty()) throw ClipDerivationError("The timeline has no audible sound to measure.");
        return sortedValues(audible);
    }
    if (clipIds->empty() || clipIds->size() > kMaxChosenClips) throw ClipDerivationError("Choose between 1 and 100 clips.");
    std::set<std::string> wanted;
    for (const std::string& id : *clipIds) {
        const Clip* found = nullptr;
        bool onAudioTrack = false;
        for (const Track& track : timeline.tracks) {
            auto it = std::find_if(track.clips.begin(), track.clips.end(), [&](const Clip& c) { return c.id == id; });
            if (it != track.clips.end()) {
                found = &*it;
                onAudioTrack = track.type == MediaKind::audio;
                break;
            }
        }
        if (!found) throw ClipDerivationError("No clip on this timeline has id " + id + ".");
        if (onAudioTrack) {
            wanted.insert(id);
            continue;
        }
        if (!found->linkGroupId)
            throw ClipDerivationError("Clip " + id + " has no sound of its own. Choose its linked audio or an audio clip.");
        for (const Track& track : timeline.tracks) {
            if (track.type != MediaKind::audio) continue;
            for (const Clip& clip : track.clips) {
                if (clip.linkGroupId == found->linkGroupId) wanted.insert(clip.id);
            }
        }
    }
    std::map<std::string, Clip> measured;
    for (const auto& [id, clip] : audible) {
        if (wanted.count(id)) measured.emplace(id, clip);
    }
    if (measured.empty())
        throw ClipDerivationError("The chosen clips are muted or silent, so they have no loudness to measure.");
    return sortedValues(measured);
}

EditorSession::LoudnessSources EditorSession::loudnessSources(const std::vector<Clip>& clips) const {
    LoudnessSources sources;
    const auto urls = resolveManifestEntryURLs();
    const int64_t fps = activeTimeline().fps;
    std::function<void(const std::vector<Clip>&, std::set<std::string>, int)> walk =
        [&](const std::vector<Clip>& list, std::set<std::string> visited, int depth) {
            for (const Clip& clip : list) {
                if (clip.mediaType == MediaKind::text || clip.solidColorHex || clip.durationFrames < 1 ||
                    !(clip.volume > 0) || fps <= 0 || !envelopeHasSound(clip))
                    continue;
                if (clip.sourceClipType == MediaKind::sequence) {
                    auto nested = std::find_if(timelines.begin(), timelines.end(),
                                               [&](const Timeline& t) { return t.id == clip.mediaRef; });
                    if (depth < kMaxNesting && !visited.count(clip.mediaRef) && nested != timelines.end()) {
                        auto deeper = visited;
                        deeper.insert(clip.mediaRef);
                        walk(nestedAudioClips(clip, *nested), deeper, depth + 1);
                    } else {
                        sources.missing.insert(clip.mediaRef);
                    }
                    continue;
                }
                if (sources.stamps.count(clip.mediaRef)) continue;
                if (isMediaUnavailable(clip.mediaRef)) {
                    sources.missing.insert(clip.mediaRef);
                } else if (auto asset = mediaAssetsById().find(clip.mediaRef);
                           asset != mediaAssetsById().end() && asset->second->isGenerationInProgress()) {
                    sources.missing.insert(clip.mediaRef);
                }
                if (auto url = urls.find(clip.mediaRef); url != urls.end())
                    sources.stamps[clip.mediaRef] = statFileStamp(url->second);
            }
        };
    walk(clips, {activeTimeline().id}, 0);
    return sources;
}

void EditorSession::verifyLoudnessInputsUnchanged(const std::optional<std::filesystem::path>& capturedURL,
                                                  const std::string& capturedActiveTimelineId,
                                                  const std::vector<Timeline>& capturedTimelines,
                                                  const std::map<std::string, SourceFileStamp>& stamps) const {
    if (previewSessionClosed || projectURL != capturedURL || activeTimelineId != capturedActiveTimelineId ||
        !(timelines == capturedTimelines))
        throw ClipDerivationError(kProjectChanged);
    const auto urls = resolveManifestEntryURLs();
    for (const auto& [ref, stamp] : stamps) {
        auto url = urls.find(ref);
        if (url == urls.end() || !(statFileStamp(url->second) == stamp)) throw ClipDerivationError(kSourceChanged);
    }
}

// Main-thread half of the mix measurement: the muted copy and what the renderer needs; the
// returned job runs off the main thread.
std::function<LoudnessReport(const EditorSession::ProgressReporter&, const std::atomic<bool>&)>
EditorSession::mixMeasurement(const std::optional<std::set<std::string>>& chosen, const LoudnessSources& sources) const {
    auto renderer = std::make_shared<LoudnessMixRenderer>();
    renderer->timeline = activeTimeline();
    if (chosen && !chosen->empty()) {
        for (Track& track : renderer->timeline.tracks) {
            if (track.type != MediaKind::audio) continue;
            for (Clip& clip : track.clips) {
                if (chosen->count(clip.id)) continue;
                clip.volume = 0;
                clip.volumeTrack.reset();
            }
        }
    }
    flattenNestedAudio(renderer->timeline, timelines, renderer->carriers);
    renderer->urls = resolveManifestEntryURLs();
    renderer->missingMediaRefs = missingMediaRefs_.get();
    renderer->missingMediaRefs.insert(sources.missing.begin(), sources.missing.end());
    if (!audioReaderFactory || !loudnessMeterFactory)
        throw ClipDerivationError("Loudness measurement is not available on this system.");
    renderer->readers = audioReaderFactory;
    renderer->meters = loudnessMeterFactory;
    std::vector<std::string> clipIds;
    if (chosen) clipIds.assign(chosen->begin(), chosen->end());
    const std::set<std::string> missing = sources.missing;
    return [renderer, clipIds, missing](const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
        auto outcome = renderer->render(progress, cancelled);
        LoudnessReport report;
        report.integratedLUFS = outcome.figures.integratedLUFS;
        report.truePeakDBTP = outcome.figures.truePeakDBTP;
        report.samplePeakDBFS = outcome.figures.samplePeakDBFS;
        report.seconds = outcome.figures.seconds;
        report.clipIds = clipIds;
        std::set<std::string> refs = missing;
        refs.insert(outcome.unreadableMediaRefs.begin(), outcome.unreadableMediaRefs.end());
        report.missingMediaRefs.assign(refs.begin(), refs.end());
        return report;
    };
}

std::optional<std::set<std::string>> EditorSession::chosenClipIds(const std::optional<std::set<std::string>>& requested,
                                                                  const std::vector<Clip>& measured) {
    if (!requested) return std::nullopt;
    std::set<std::string> ids;
    for (const Clip& clip : measured) ids.insert(clip.id);
    return ids;
}

void EditorSession::measureLoudness(const std::optional<std::set<std::string>>& clipIds,
                                    Completion<LoudnessReport> completion) {
    const std::vector<Clip> measured = loudnessClips(clipIds);
    const auto chosen = chosenClipIds(clipIds, measured);
    const LoudnessSources sources = loudnessSources(measured);
    auto job = mixMeasurement(chosen, sources);
    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    auto captured = std::make_shared<CapturedProject>(CapturedProject{projectURL, activeTimelineId, timelines});
    runMediaOperation<LoudnessReport>(
        kMeasuringLabel, ClipDerivationActivity::Kind::audio,
        [job, permit](const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
            *permit = ConcurrencyGate::audioAnalysis().acquire(cancelled);
            return job(progress, cancelled);
        },
        [this, permit, captured, stamps = sources.stamps](LoudnessReport report) {
            // The permit goes back on every path once this step ends.
            auto held = std::move(*permit);
            verifyLoudnessInputsUnchanged(captured->url, captured->activeTimelineId, captured->timelines, stamps);
            return report;
        },
        [permit, completion = std::move(completion)](std::optional<LoudnessReport> report, std::exception_ptr error) {
            permit->reset();
            if (completion) completion(std::move(report), error);
        });
}

LoudnessDecision EditorSession::decideLoudnessGain(const LoudnessReport& report, double targetLUFS, double peakCeiling) {
    LoudnessDecision decision{targetLUFS - report.integratedLUFS.value_or(targetLUFS), false};
    if (report.truePeakDBTP && decision.gainDB > peakCeiling - *report.truePeakDBTP) {
        decision.gainDB = peakCeiling - *report.truePeakDBTP;
        decision.limitedByPeakCeiling = true;
    }
    return decision;
}

void EditorSession::normalizeLoudness(const std::optional<std::set<std::string>>& clipIds, const std::string& actionName,
                                      double targetLUFS, double peakCeiling,
                                      Completion<LoudnessNormalizationResult> completion) {
    if (!std::isfinite(targetLUFS) || targetLUFS < -40 || targetLUFS > -5)
        throw ClipDerivationError("Choose a loudness target from -40 to -5 LUFS.");
    if (!std::isfinite(peakCeiling) || peakCeiling < -12 || peakCeiling > 0)
        throw ClipDerivationError("Choose a peak ceiling from -12 to 0 dBTP.");
    const std::vector<Clip> measured = loudnessClips(clipIds);
    const auto chosen = chosenClipIds(clipIds, measured);
    const LoudnessSources sources = loudnessSources(measured);
    if (!sources.missing.empty())
        throw ClipDerivationError("Relink or finish importing the audio this mix uses, then normalize it.");
    auto job = mixMeasurement(chosen, sources);
    auto permit = std::make_shared<std::unique_ptr<ConcurrencyGate::Permit>>();
    auto captured = std::make_shared<CapturedProject>(CapturedProject{projectURL, activeTimelineId, timelines});
    std::vector<std::string> measuredIds;
    for (const Clip& clip : measured) measuredIds.push_back(clip.id);

    runMediaOperation<LoudnessNormalizationResult>(
        kNormalizingLabel, ClipDerivationActivity::Kind::audio,
        [job, permit, targetLUFS, peakCeiling](const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
            *permit = ConcurrencyGate::audioAnalysis().acquire(cancelled);
            LoudnessNormalizationResult result;
            result.before = job(progress, cancelled);
            result.targetLUFS = targetLUFS;
            result.peakCeiling = peakCeiling;
            return result;
        },
        [this, permit, captured, stamps = sources.stamps, measuredIds, actionName](LoudnessNormalizationResult result) {
            auto held = std::move(*permit);
            verifyLoudnessInputsUnchanged(captured->url, captured->activeTimelineId, captured->timelines, stamps);
            if (!result.before.missingMediaRefs.empty())
                throw ClipDerivationError(
                    "Some of this mix's audio could not be read, so it was not normalized. Relink it and try again.");
            if (!result.before.integratedLUFS)
                throw ClipDerivationError(
                    "The mix is silent or under the -70 LUFS gate, so it has no loudness to normalize.");
            result.decision = decideLoudnessGain(result.before, result.targetLUFS, result.peakCeiling);
            const double gain = result.decision.gainDB;
            if (std::fabs(gain) < 0.05) return result;

            const double factor = std::pow(10.0, gain / 20);
            Timeline edited = activeTimeline();
            for (const std::string& id : measuredIds) {
                auto location = clipLocation(id);
                if (!location) throw OperationCancelled();
                Clip& clip = edited.tracks[location->trackIndex].clips[location->clipIndex];
                const Clip before = clip;
                const double scaled = clip.volume * factor;
                if (clip.volume > 0 && std::isfinite(scaled)) {
                    if (scaled > kVolumeLimit) {
                        result.clampedClipIds[id] = 20 * std::log10(kVolumeLimit / clip.volume);
                        clip.volume = kVolumeLimit;
                    } else {
                        clip.volume = scaled;
                    }
                }
                if (!(clip == before)) result.changedClipIds.push_back(id);
            }
            if (result.changedClipIds.empty()) return result;

            replaceActiveTimelineValidated(edited, actionName);
            result.unchanged = false;
            return result;
        },
        [permit, completion = std::move(completion)](std::optional<LoudnessNormalizationResult> result,
                                                     std::exception_ptr error) {
            permit->reset();
            if (completion) completion(std::move(result), error);
        });
}

} // namespace klavora::editor
