// Smooth slow motion: status and summary of smoothed clips, planning, rendering frame-interpolated
// copies on the media thread, and the commit (adopt copies, add them to the library, switch the
// clips) as one undo step; and Remove Smoothing.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionFiles.h"

#include "KlavoraEditor/core/model/Uuid.h"
#include "platform/interpolation/frame_interpolator.h"
#include "platform/media/media_error.h"

#include "platform/foundation/undo_manager.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

constexpr const char* kBusy = "Wait for the current media operation, or cancel it first.";
constexpr int64_t kMaxCopyFrames = 18'000;

bool isPlainVideo(const Clip& clip) {
    return clip.mediaType == MediaKind::video && clip.sourceClipType == MediaKind::video && !clip.solidColorHex;
}

double smoothDownTo(int64_t fps, int64_t frameRate) {
    return frameRate < 1 ? 1.0 : static_cast<double>(fps) / static_cast<double>(frameRate);
}

bool coveredBy(double frameRate, int64_t fps, double slowest) {
    return frameRate + 0.000001 >= static_cast<double>(fps) / std::max(slowest, 0.01);
}

struct SmoothingJob {
    Clip clip;
    Clip base;
    std::shared_ptr<LibraryAsset> asset;
    std::filesystem::path url;
    int64_t frameRate = 0;
    int64_t transitionTail = 0;
};

// What the media thread hands back: the staging folder and, per pass, the copy and its facts.
struct SmoothingRender {
    std::filesystem::path staging;
    struct Pass {
        SmoothSlowMotionPlan::Window window;
        std::filesystem::path url;
        MediaFacts facts;
    };
    std::vector<Pass> passes;
    std::vector<SmoothedClip> outcomes;
};

} // namespace

// ---- Read side ----

std::optional<AssetSmoothing> EditorSession::smoothingRecord(const Clip& clip) const {
    if (clip.mediaType != MediaKind::video) return std::nullopt;
    auto it = mediaAssetsById().find(clip.mediaRef);
    if (it == mediaAssetsById().end() || !it->second->smoothing || !it->second->smoothing->isValid()) return std::nullopt;
    return it->second->smoothing;
}

std::optional<SmoothingStatus> EditorSession::smoothingStatus(const Clip& clip) const {
    auto record = smoothingRecord(clip);
    if (!record) return std::nullopt;
    const int64_t fps = activeTimeline().fps;
    const double slowest = SmoothSlowMotionPlan::slowestSpeed(clip);
    SmoothingStatus status;
    status.frameRate = record->frameRate;
    status.smoothDownTo = smoothDownTo(fps, record->frameRate);
    status.slowestSpeed = slowest;
    status.covered = coveredBy(static_cast<double>(record->frameRate), fps, slowest);
    status.improvable = !status.covered && record->frameRate < SmoothSlowMotionPlan::targetFrameRate(clip, fps);
    status.originalAssetId = record->sourceMediaId;
    status.sourceOffsetSeconds = record->fps < 1 ? static_cast<double>(record->leadFrames)
                                                 : static_cast<double>(record->leadFrames) / static_cast<double>(record->fps);
    return status;
}

SmoothSlowMotionSummary EditorSession::smoothSlowMotionSummary(const std::vector<Clip>& clips) const {
    SmoothSlowMotionSummary summary;
    const int64_t fps = activeTimeline().fps;
    std::set<int64_t> rates;
    for (const Clip& clip : clips) {
        if (!isPlainVideo(clip)) continue;
        const double slowest = SmoothSlowMotionPlan::slowestSpeed(clip);
        const bool slowed = slowest < 0.999999999;
        if (slowed) ++summary.slowedCount;
        const int64_t target = fps < 1 ? 0 : SmoothSlowMotionPlan::targetFrameRate(clip, fps);
        if (auto record = smoothingRecord(clip)) {
            ++summary.smoothedCount;
            rates.insert(record->frameRate);
            const double needed = static_cast<double>(fps) / std::max(slowest, 0.01);
            if (slowed && needed > static_cast<double>(record->frameRate) + 0.000001 && record->frameRate < target) {
                summary.pendingClipIds.insert(clip.id);
                summary.improvable = true;
            }
        } else if (slowed) {
            auto it = mediaAssetsById().find(clip.mediaRef);
            const bool pending = it == mediaAssetsById().end() || !it->second->sourceFPS
                                     ? target > 0
                                     : *it->second->sourceFPS + 0.5 < static_cast<double>(target);
            if (pending) summary.pendingClipIds.insert(clip.id);
        }
    }
    if (rates.size() == 1) {
        summary.frameRate = *rates.begin();
        summary.smoothDownTo = smoothDownTo(fps, *rates.begin());
    }
    return summary;
}

std::map<std::string, int64_t> EditorSession::smoothedSourceOffsets() const {
    std::map<std::string, int64_t> offsets;
    const int64_t fps = activeTimeline().fps;
    for (const auto& asset : libraryAssets()) {
        if (!asset || !asset->smoothing || !asset->smoothing->isValid()) continue;
        if (auto lead = convertFrameCount(asset->smoothing->leadFrames, asset->smoothing->fps, fps))
            offsets[asset->id] = *lead;
    }
    return offsets;
}

// ---- Derived media ----

void EditorSession::verifyDerivationUnchanged(const std::optional<std::filesystem::path>& capturedURL,
                                              const Timeline& capturedTimeline,
                                              const std::set<std::string>& capturedSelection,
                                              const std::map<std::string, std::filesystem::path>& capturedFiles,
                                              const std::map<std::string, SourceFileStamp>& capturedStamps) const {
    if (previewSessionClosed || projectURL != capturedURL || activeTimelineId != capturedTimeline.id ||
        !(activeTimeline() == capturedTimeline) || selectedClipIds() != capturedSelection)
        throw ClipDerivationError("The project or selection changed while the media was being prepared. No clips were changed.");
    const auto files = resolveManifestEntryURLs();
    for (const auto& [ref, stamp] : capturedStamps) {
        auto now = files.find(ref);
        auto then = capturedFiles.find(ref);
        if (now == files.end() || then == capturedFiles.end() || now->second != then->second ||
            !(statFileStamp(now->second) == stamp))
            throw ClipDerivationError("The source changed while the media was being prepared. No clips were changed.");
    }
}

void EditorSession::adoptDerivedAssets(const AssetList& assets, const std::filesystem::path& project,
                                       const std::string& prefix) {
    const std::filesystem::path media = project / "media";
    std::filesystem::create_directories(media);
    std::vector<std::pair<std::shared_ptr<LibraryAsset>, std::filesystem::path>> moved;
    try {
        for (const auto& asset : assets) {
            if (asset->folderId && !folderLookup(*asset->folderId)) asset->folderId.reset();
            const std::filesystem::path target =
                media / (prefix + "-" + makeUuidString() + asset->url.extension().string());
            std::filesystem::rename(asset->url, target);
            moved.emplace_back(asset, asset->url);
            asset->url = target;
        }
    } catch (...) {
        for (auto& [asset, original] : moved) {
            std::error_code ec;
            std::filesystem::remove(asset->url, ec);
        }
        throw;
    }
}

void EditorSession::registerDerivationUndo(const LibraryUndoSnapshot& snapshot, const std::string& actionName) {
    if (auto manager = undoManager.lock()) {
        manager->registerUndo(this, [this, snapshot, actionName] { restoreLibrarySnapshot(snapshot, actionName); });
        manager->setActionName(actionName);
    }
}

void EditorSession::applySmoothingReplacements(const std::map<std::string, Clip>& replacements) {
    editTimelinesInPlace([&](std::vector<Timeline>&) {
        for (Track& track : activeTimeline().tracks) {
            for (Clip& clip : track.clips) {
                auto it = replacements.find(clip.id);
                if (it != replacements.end()) clip = it->second;
            }
        }
    });
}

// ---- Smoothing ----

void EditorSession::smoothSlowMotion(const std::set<std::string>& clipIds, const std::optional<std::string>& actionName,
                                     Completion<std::vector<SmoothedClip>> completion) {
    auto interpolator = frameInterpolator;
    if (!interpolator || !interpolator->isSupported())
        throw ClipDerivationError("Smooth Slow Motion is not available on this system.");
    const Timeline& timeline = activeTimeline();
    const std::vector<Clip> clips = SmoothSlowMotionPlan::selectedVideoClips(timeline, clipIds);
    if (!projectURL) throw ClipDerivationError("Save the project before smoothing clips.");
    const std::filesystem::path project = *projectURL;
    const Timeline capturedTimeline = timeline;
    const std::set<std::string> capturedSelection = selectedClipIds();
    const auto files = resolveManifestEntryURLs();
    const int64_t fps = timeline.fps;

    std::vector<SmoothingJob> jobs;
    for (const Clip& clip : clips) {
        const auto record = smoothingRecord(clip);
        Clip base = clip;
        if (record && mediaAssetsById().count(record->sourceMediaId))
            base = SmoothSlowMotionPlan::restoreOriginalClip(clip, *record, fps);
        auto file = files.find(base.mediaRef);
        auto asset = mediaAssetsById().find(base.mediaRef);
        if (file == files.end() || statFileStamp(file->second).kind != SourceFileStamp::Kind::regular ||
            asset == mediaAssetsById().end() || asset->second->isGenerationInProgress() || clipMediaIsUnavailable(base))
            throw ClipDerivationError("Some selected media is unavailable. Relink it before smoothing.");
        const int64_t target = SmoothSlowMotionPlan::targetFrameRate(base, fps);
        if (record && record->frameRate >= target) {
            if (coveredBy(static_cast<double>(record->frameRate), fps, SmoothSlowMotionPlan::slowestSpeed(clip)))
                throw ClipDerivationError("This clip is already smooth at its speed.");
            throw ClipDerivationError("This clip already plays a " + std::to_string(record->frameRate) +
                                      " fps copy, the most frames a project holds for it.");
        }
        if (record && !mediaAssetsById().count(record->sourceMediaId))
            throw ClipDerivationError(
                "The original media for a smoothed clip is no longer in the library, so it can't be smoothed again.");
        if (asset->second->sourceFPS && *asset->second->sourceFPS + 0.5 >= static_cast<double>(target))
            throw ClipDerivationError("This clip's source already has a frame for every timeline frame at this speed.");
        jobs.push_back({clip, base, asset->second, file->second, target,
                        SmoothSlowMotionPlan::transitionTail(clip, timeline)});
    }
    std::map<std::string, SourceFileStamp> stamps;
    for (const SmoothingJob& job : jobs) stamps.emplace(job.base.mediaRef, statFileStamp(job.url));
    const std::string name =
        actionName.value_or(jobs.size() == 1 ? std::string("Smooth Slow Motion")
                                             : "Smooth " + std::to_string(jobs.size()) + " Clips");

    auto background = [jobs, fps, project, interpolator, probe = mediaFileFacts()](const ProgressReporter& progress,
                                                         const std::atomic<bool>& cancelled) {
        SmoothingRender render;
        std::vector<SmoothSlowMotionPlan::Window> windows;
        for (const SmoothingJob& job : jobs) {
            const auto facts = probe(job.url, MediaKind::video);
            if (!facts) throw ClipDerivationError("This source has no supported duration to reverse.");
            const int64_t sourceFrames = SmoothSlowMotionPlan::sourceFrameCount(facts->durationSeconds, fps);
            const auto window = SmoothSlowMotionPlan::window(job.base, fps, sourceFrames, job.transitionTail);
            if (fps > 0 && window.frames * job.frameRate / fps > kMaxCopyFrames)
                throw ClipDerivationError(
                    "This clip is too long to smooth in one pass. Split it into shorter clips and smooth each one.");
            windows.push_back(window);
        }
        if (cancelled) throw OperationCancelled();
        render.staging = project / "media" / (".smooth-" + makeUuidString() + ".partial");
        try {
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const SmoothingJob& job = jobs[i];
                platform::interpolation::SmoothResult result;
                try {
                    result = interpolator->makeSmoothCopy({job.url, windows[i].startFrame, windows[i].frames, fps, job.frameRate},
                                                          render.staging / std::to_string(i), progress,
                                                          static_cast<int>(i), static_cast<int>(jobs.size()), cancelled);
                } catch (const platform::interpolation::InterpolationCancelled&) {
                    throw OperationCancelled();
                } catch (const platform::interpolation::InterpolationError& error) {
                    throw ClipDerivationError(error.what());
                }
                const auto facts = probe(result.url, MediaKind::video);
                if (!facts || !facts->fps || std::fabs(*facts->fps - static_cast<double>(job.frameRate)) >= 0.5 ||
                    std::fabs(facts->durationSeconds * static_cast<double>(fps) - static_cast<double>(windows[i].frames)) >= 0.5)
                    throw ClipDerivationError("The smoothed copy could not be verified. No clips were changed.");
                render.passes.push_back({windows[i], result.url, *facts});
            }
            if (cancelled) throw OperationCancelled();
        } catch (...) {
            removeItemQuietly(render.staging);
            throw;
        }
        return render;
    };

    auto conclude = [this, jobs, fps, project, capturedTimeline, capturedSelection, files, stamps,
                     name](SmoothingRender render) {
        try {
            verifyDerivationUnchanged(project, capturedTimeline, capturedSelection, files, stamps);
            AssetList created;
            std::map<std::string, Clip> replacements;
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const SmoothingJob& job = jobs[i];
                const auto& pass = render.passes[i];
                auto asset = std::make_shared<LibraryAsset>();
                asset->id = makeUuidString();
                asset->type = MediaKind::video;
                asset->name = job.asset->name + " Smoothed";
                asset->url = pass.url;
                asset->durationSeconds = pass.facts.durationSeconds;
                asset->sourceWidth = pass.facts.width;
                asset->sourceHeight = pass.facts.height;
                asset->sourceFPS = pass.facts.fps;
                asset->hasAudio = pass.facts.hasAudio;
                asset->folderId = job.asset->folderId;
                asset->smoothing = AssetSmoothing{job.base.mediaRef, pass.window.startFrame,
                                                  std::max<int64_t>(0, job.base.trimEndFrame - pass.window.tail), fps,
                                                  job.frameRate};
                Clip replacement = job.base;
                replacement.mediaRef = asset->id;
                replacement.trimStartFrame = pass.window.lead;
                replacement.trimEndFrame = pass.window.tail;
                replacements[job.clip.id] = replacement;
                render.outcomes.push_back({job.clip.id, asset->id, job.frameRate, smoothDownTo(fps, job.frameRate),
                                           coveredBy(static_cast<double>(job.frameRate), fps,
                                                     SmoothSlowMotionPlan::slowestSpeed(job.clip))});
                created.push_back(std::move(asset));
            }
            adoptDerivedAssets(created, project, "smoothed");
            flushManifestFacts();
            const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
            for (const auto& asset : created) addImportedAsset(asset);
            applySmoothingReplacements(replacements);
            registerDerivationUndo(snapshot, name);
        } catch (...) {
            removeItemQuietly(render.staging);
            throw;
        }
        removeItemQuietly(render.staging);
        return render;
    };

    runMediaOperation<SmoothingRender>(
        "Smoothing slow motion", ClipDerivationActivity::Kind::media, std::move(background), std::move(conclude),
        [completion = std::move(completion)](std::optional<SmoothingRender> render, std::exception_ptr error) {
            if (!completion) return;
            if (!render) {
                completion(std::nullopt, error);
                return;
            }
            completion(std::move(render->outcomes), nullptr);
        });
}

std::vector<std::string> EditorSession::removeSmoothing(const std::set<std::string>& clipIds,
                                                        const std::optional<std::string>& actionName) {
    if (clipDerivation.isRunning()) throw ClipDerivationError(kBusy);
    std::vector<const Clip*> all;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) all.push_back(&clip);
    }
    if (clipIds.empty()) throw ClipDerivationError("Select the smoothed clips.");
    for (const std::string& id : clipIds) {
        if (std::none_of(all.begin(), all.end(), [&](const Clip* c) { return c->id == id; }))
            throw ClipDerivationError("Select the smoothed clips.");
    }
    std::map<std::string, Clip> replacements;
    std::vector<std::string> ids;
    const int64_t fps = activeTimeline().fps;
    for (const Clip* clip : all) {
        if (!clipIds.count(clip->id) || clip->mediaType != MediaKind::video) continue;
        auto asset = mediaAssetsById().find(clip->mediaRef);
        if (asset == mediaAssetsById().end() || !asset->second->smoothing) continue;
        Clip restored = SmoothSlowMotionPlan::restoreOriginalClip(*clip, *asset->second->smoothing, fps);
        if (!mediaAssetsById().count(restored.mediaRef))
            throw ClipDerivationError(
                "The original media for a smoothed clip is no longer in the library, so it can't be restored.");
        replacements[clip->id] = std::move(restored);
        ids.push_back(clip->id);
    }
    if (ids.empty()) throw ClipDerivationError("These clips aren't smoothed.");
    flushManifestFacts();
    const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
    applySmoothingReplacements(replacements);
    registerDerivationUndo(snapshot, actionName.value_or("Remove Smoothing"));
    return ids;
}

} // namespace klavora::editor
