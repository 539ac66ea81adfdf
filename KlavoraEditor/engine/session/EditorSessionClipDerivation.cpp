// Media derived from clips in the background, one operation at a time: reversed copies of the
// sources of selected clips, a freeze frame of a video clip, and the current frame saved to a file
// or to the library. Each prepares its files off the main thread and commits back on it as one undo
// step, after checking that nothing it started from changed meanwhile.

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/SessionFiles.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/engine/session/ClipDerivationPlans.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include "platform/foundation/undo_manager.h"


#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace klavora::editor {

namespace {

constexpr const char* kSourceUnavailable = "The clip's source is unavailable.";
constexpr const char* kFreezeTarget = "Place the playhead inside one selected video clip to freeze that frame.";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool insidePackage(const std::filesystem::path& path) {
    for (const auto& part : path) {
        const std::string name = lowered(part.string());
        if (name.size() >= 10 && name.compare(name.size() - 10, 10, ".klproject") == 0) return true;
    }
    return false;
}

// What a derivation started from, compared again before it commits.
struct DerivationInputs {
    std::optional<std::filesystem::path> project;
    Timeline timeline;
    std::set<std::string> selection;
    std::map<std::string, std::filesystem::path> files;
    std::map<std::string, SourceFileStamp> stamps;
};

// A rendered frame written as frame.png in the staging folder, as a new image item read back from it.
std::shared_ptr<LibraryAsset> stagedStill(const std::filesystem::path& staging, const std::string& png,
                                          const std::string& name, const char* unverified, const MediaFactsProbe& probe) {
    writeFileAtomically(staging / "frame.png", png);
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = makeUuidString();
    asset->type = MediaKind::image;
    asset->url = staging / "frame.png";
    asset->name = name;
    const auto facts = probe(asset->url, MediaKind::image);
    if (!facts) throw ClipDerivationError(unverified);
    asset->durationSeconds = facts->durationSeconds;
    asset->sourceWidth = facts->width;
    asset->sourceHeight = facts->height;
    return asset;
}

// Runs `work` on the main thread and waits for it; a cancelled wait stops with OperationCancelled.
void runOnMainAndWait(const std::function<void(std::function<void()>)>& post, std::function<void()> work,
                      const std::atomic<bool>& cancelled) {
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    post([shared, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard guard(shared->lock);
        shared->error = error;
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock guard(shared->lock);
    while (!shared->finished) {
        if (cancelled) throw OperationCancelled();
        shared->done.wait_for(guard, std::chrono::milliseconds(20));
    }
    if (shared->error) std::rethrow_exception(shared->error);
}

} // namespace

DerivedMediaServices& EditorSession::derivedMediaServices() const {
    if (!derivedMedia) throw ClipDerivationError(kDerivedMediaUnavailable);
    return *derivedMedia;
}

void EditorSession::commitDerivedEdit(const LibraryUndoSnapshot& snapshot, const AssetList& assets,
                                      const std::string& actionName) {
    for (const Timeline& before : snapshot.timelines) {
        if (before.id != activeTimeline().id) continue;
        if (auto corrected = reconcileAudioCrossfades({before}, {activeTimeline()}); corrected && corrected->size() == 1)
            editActiveTimeline([&](Timeline& timeline) { timeline = corrected->front(); });
    }
    registerDerivationUndo(snapshot, actionName);
    for (const auto& asset : assets) {
        asset->generationStatus = LibraryAsset::GenerationStage::none;
        upsertManifestEntries({asset});
        if (fileExists(asset->url)) clearMediaProblemRefs(asset->id);
        scheduleMissingMediaRefresh();
        bumpMediaRenderRevision(asset->id);
        refreshPlaybackForAsset(*asset);
        EditorLog::write(EditorLog::Level::info, "package",
                         "derived media committed asset=" + asset->id.substr(0, 8) + " name=" + asset->name);
    }
    refreshPlaybackAfterEdit(true);
    if (onCheckpointWanted) onCheckpointWanted();
}

// ---- Reverse ----

bool EditorSession::canReverseSelection() const {
    if (clipDerivation.isRunning() || !projectURL) return false;
    try {
        planReverse(activeTimeline(), selectedClipIds(), false);
        return true;
    } catch (const ClipDerivationError&) {
        return false;
    }
}

void EditorSession::reverseClips(const std::set<std::string>& clipIds, bool includeLinkedAudio,
                                 const std::optional<std::string>& actionName,
                                 Completion<std::vector<std::string>> completion) {
    const Timeline timeline = activeTimeline();
    const std::vector<Clip> planned = planReverse(timeline, clipIds, includeLinkedAudio);
    const std::map<std::string, Clip> partners = pairLinkedReverse(planned, includeLinkedAudio);
    if (!projectURL) throw ClipDerivationError("Save the project before reversing clips.");
    std::set<std::string> sources;
    for (const Clip& clip : planned) sources.insert(clip.mediaRef);
    const auto files = resolveManifestEntryURLs();
    std::map<std::string, SourceFileStamp> stamps;
    for (const std::string& ref : sources) {
        auto file = files.find(ref);
        auto asset = mediaAssetsById().find(ref);
        if (file == files.end() || statFileStamp(file->second).kind != SourceFileStamp::Kind::regular ||
            asset == mediaAssetsById().end() || asset->second->isGenerationInProgress())
            throw ClipDerivationError("Some selected media is unavailable. Relink it before reversing.");
        stamps.emplace(ref, statFileStamp(file->second));
    }
    DerivedMediaServices& services = derivedMediaServices();
    const DerivationInputs inputs{projectURL, timeline, selectedClipIds(), files, stamps};
    const std::filesystem::path project = *projectURL;
    const int64_t fps = timeline.fps;
    struct SourceJob {
        std::string ref;
        std::filesystem::path url;
        std::string name;
        std::optional<std::string> folderId;
    };
    std::vector<SourceJob> jobs;
    for (const std::string& ref : sources) {
        auto asset = mediaAssetsById().find(ref);
        jobs.push_back({ref, files.at(ref), asset->second->name, asset->second->folderId});
    }
    struct Reversal {
        std::filesystem::path staging;
        AssetList assets;               // one per source, in source order
        std::map<std::string, int64_t> frames;  // reversed frames by source ref
    };
    auto background = [&services, jobs, planned, partners, fps, project, probe = mediaFileFacts()](const ProgressReporter& progress,
                                                                         const std::atomic<bool>& cancelled) {
        for (const SourceJob& job : jobs) {
            const int64_t frames = services.reversalFrameCount(job.url, fps);
            for (const Clip& clip : planned) {
                if (clip.mediaRef == job.ref) reversedClip(clip, "check", frames, partners.count(clip.id) > 0);
            }
        }
        if (cancelled) throw OperationCancelled();
        Reversal reversal;
        reversal.staging = project / "media" / (".reverse-" + makeUuidString() + ".partial");
        try {
            const double n = static_cast<double>(jobs.size());
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const SourceJob& job = jobs[i];
                const auto folder = reversal.staging / std::to_string(i);
                std::filesystem::create_directories(folder);
                const ReversedSource copy = services.reverseSource(
                    job.url, fps, folder, [&](double fraction) { progress((fraction + static_cast<double>(i)) / n); },
                    [&] { return cancelled.load(); });
                auto asset = std::make_shared<LibraryAsset>();
                asset->id = makeUuidString();
                asset->url = copy.url;
                asset->type = copy.kind;
                asset->name = (job.name.empty() ? std::string("Clip") : job.name) + " Reversed";
                asset->folderId = job.folderId;
                asset->hasAudio = copy.kind == MediaKind::video;
                const auto facts = probe(copy.url, copy.kind);
                if (!facts) throw ClipDerivationError("The reversed file could not be verified.");
                asset->durationSeconds = facts->durationSeconds;
                asset->sourceWidth = facts->width;
                asset->sourceHeight = facts->height;
                asset->sourceFPS = facts->fps;
                if (copy.kind != MediaKind::image) asset->hasAudio = facts->hasAudio;
                reversal.assets.push_back(std::move(asset));
                reversal.frames[job.ref] = copy.sourceFrames;
            }
            if (cancelled) throw OperationCancelled();
        } catch (...) {
            removeItemQuietly(reversal.staging);
            throw;
        }
        return reversal;
    };
    auto conclude = [this, inputs, jobs, planned, partners, project, actionName](Reversal reversal) {
        try {
            verifyDerivationUnchanged(inputs.project, inputs.timeline, inputs.selection, inputs.files, inputs.stamps);
            std::map<std::string, std::string> assetBySource;
            for (std::size_t i = 0; i < jobs.size(); ++i) assetBySource[jobs[i].ref] = reversal.assets[i]->id;
            std::map<std::string, Clip> replacements;
            for (const Clip& clip : planned) {
                replacements[clip.id] = reversedClip(clip, assetBySource.at(clip.mediaRef), reversal.frames.at(clip.mediaRef),
                                                     partners.count(clip.id) > 0);
            }
            adoptDerivedAssets(reversal.assets, project, "reversed");
            flushManifestFacts();
            const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
            for (const auto& asset : reversal.assets) addImportedAsset(asset);
            applySmoothingReplacements(replacements);
            const std::string name = actionName.value_or(
                planned.size() == 1 ? std::string("Reverse Clip") : "Reverse " + std::to_string(planned.size()) + " Clips");
            commitDerivedEdit(snapshot, reversal.assets, name);
        } catch (...) {
            removeItemQuietly(reversal.staging);
            throw;
        }
        removeItemQuietly(reversal.staging);
        return reversal;
    };
    std::vector<std::string> ids;
    for (const Clip& clip : planned) ids.push_back(clip.id);
    runMediaOperation<Reversal>("Reversing clips", ClipDerivationActivity::Kind::media, std::move(background),
                                std::move(conclude),
                                mappedCompletion<Reversal>(std::move(completion), [ids](const Reversal&) { return ids; }));
}

void EditorSession::reverseSelection() {
    runMediaCommand("Reverse cancelled.", [this](std::function<void(std::exception_ptr)> finish) {
        reverseClips(selectedClipIds(), true, std::nullopt,
                     [finish](std::optional<std::vector<std::string>>, std::exception_ptr error) { finish(error); });
    });
}

void EditorSession::runMediaCommand(const std::string& cancelledNotice,
                                    const std::function<void(std::function<void(std::exception_ptr)>)>& start) {
    std::weak_ptr<EditingSession*> alive = lifetime();
    auto finish = [this, alive, cancelledNotice](std::exception_ptr error) {
        if (alive.expired() || !error) return;
        try {
            std::rethrow_exception(error);
        } catch (const OperationCancelled&) {
            showMediaPanelToast(cancelledNotice);
        } catch (const std::exception& failure) {
            showMediaPanelToast(failure.what());
            beep();
        }
    };
    try {
        start(finish);
    } catch (...) {
        finish(std::current_exception());
    }
}

// ---- Freeze frame ----

std::optional<Clip> EditorSession::singleSelectedVideoClip() const {
    std::vector<Clip> selected;
    for (const Track& track : activeTimeline().tracks) {
        for (const Clip& clip : track.clips) {
            if (selectedClipIds().count(clip.id)) selected.push_back(clip);
        }
    }
    std::optional<Clip> candidate;
    for (const Clip& clip : selected) {
        if (clip.mediaType != MediaKind::video || clip.sourceClipType == MediaKind::sequence) continue;
        if (candidate) return std::nullopt;
        candidate = clip;
    }
    if (!candidate) return std::nullopt;
    for (const Clip& clip : selected) {
        if (clip.id == candidate->id) continue;
        if (clip.mediaType != MediaKind::audio || !clip.linkGroupId || clip.linkGroupId != candidate->linkGroupId)
            return std::nullopt;
    }
    return candidate;
}

bool EditorSession::canFreezeFrame() const {
    if (clipDerivation.isRunning() || !projectURL) return false;
    auto clip = singleSelectedVideoClip();
    if (!clip) return false;
    const int64_t frame = playheadState().timelineFrame;
    if (frame < clip->startFrame || frame >= clip->startFrame + clip->durationFrames) return false;
    return !clipMediaIsUnavailable(*clip) && !clipMediaIsGenerating(*clip);
}

void EditorSession::freezeFrame(const std::string& clipId, int64_t frame, const std::string& actionName,
                                Completion<std::string> completion) {
    if (!projectURL) throw ClipDerivationError("Save the project before creating a freeze frame.");
    auto location = clipLocation(clipId);
    if (!location) throw ClipDerivationError("The selected clip no longer exists.");
    const Clip clip = activeTimeline().tracks[location->trackIndex].clips[location->clipIndex];
    if (clip.mediaType != MediaKind::video || clip.sourceClipType == MediaKind::sequence) throw ClipDerivationError(kFreezeTarget);
    if (frame < clip.startFrame || frame >= clip.startFrame + clip.durationFrames) throw ClipDerivationError(kFreezeTarget);
    const auto files = resolveManifestEntryURLs();
    auto source = files.find(clip.mediaRef);
    if (source == files.end() || clipMediaIsUnavailable(clip) || clipMediaIsGenerating(clip))
        throw ClipDerivationError(kSourceUnavailable);
    DerivedMediaServices& services = derivedMediaServices();
    const Timeline timeline = activeTimeline();
    const DerivationInputs inputs{projectURL, timeline, selectedClipIds(), files,
                                  {{clip.mediaRef, statFileStamp(source->second)}}};
    const std::filesystem::path project = *projectURL;
    const std::filesystem::path sourceURL = source->second;
    std::string name = "Clip";
    std::optional<std::string> folderId;
    if (auto asset = mediaAssetsById().find(clip.mediaRef); asset != mediaAssetsById().end()) {
        name = asset->second->name;
        folderId = asset->second->folderId;
    }
    struct Frozen {
        std::filesystem::path staging;
        std::shared_ptr<LibraryAsset> asset;
    };
    auto background = [&services, clip, frame, timeline, sourceURL, project, name, folderId, probe = mediaFileFacts()](
                          const ProgressReporter& progress, const std::atomic<bool>& cancelled) {
        const RenderedFrame rendered =
            services.freezeFrame(clip, frame, timeline.fps, sourceURL, [&] { return cancelled.load(); });
        progress(0.7);
        Frozen frozen;
        frozen.staging = project / "media" / (".freeze-" + makeUuidString() + ".partial");
        try {
            frozen.asset = stagedStill(frozen.staging, rendered.png, name + " Freeze Frame",
                                       "The freeze-frame image could not be verified.", probe);
            frozen.asset->folderId = folderId;
            if (cancelled) throw OperationCancelled();
        } catch (...) {
            removeItemQuietly(frozen.staging);
            throw;
        }
        return frozen;
    };
    auto conclude = [this, inputs, clip, project, actionName](Frozen frozen) {
        try {
            verifyDerivationUnchanged(inputs.project, inputs.timeline, inputs.selection, inputs.files, inputs.stamps);
            adoptDerivedAssets({frozen.asset}, project, "freeze");
            flushManifestFacts();
            const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
            addImportedAsset(frozen.asset);
            const std::set<std::string> sound = linkedAudioCompanionIds(clip, inputs.timeline);
            editActiveTimeline([&](Timeline& timeline) {
                for (Track& track : timeline.tracks) {
                    std::erase_if(track.clips, [&](const Clip& c) { return sound.count(c.id) > 0; });
                    for (Clip& c : track.clips) {
                        if (c.id == clip.id) c = stillImageClip(clip, frozen.asset->id);
                    }
                }
            });
            auto selection = selectedClipIds();
            for (const std::string& id : sound) selection.erase(id);
            selectedClipIds.set(std::move(selection));
            commitDerivedEdit(snapshot, {frozen.asset}, actionName);
        } catch (...) {
            removeItemQuietly(frozen.staging);
            throw;
        }
        removeItemQuietly(frozen.staging);
        return frozen;
    };
    runMediaOperation<Frozen>("Creating freeze frame", ClipDerivationActivity::Kind::media, std::move(background),
                              std::move(conclude),
                              mappedCompletion<Frozen>(std::move(completion), [](const Frozen& done) { return done.asset->id; }));
}

void EditorSession::freezeFrameAtPlayhead() {
    auto clip = singleSelectedVideoClip();
    if (!clip) return;
    runMediaCommand("Freeze frame cancelled.", [this, id = clip->id](std::function<void(std::exception_ptr)> finish) {
        freezeFrame(id, playheadState().timelineFrame, "Freeze Frame",
                    [finish](std::optional<std::string>, std::exception_ptr error) { finish(error); });
    });
}

// ---- The current frame ----

FrameCaptureRequest EditorSession::currentFrameCapture() const {
    if (auto tab = activePreviewTab()) {
        const auto& media = std::get<StageTab::MediaAsset>(tab->content);
        if (media.type != MediaKind::video && media.type != MediaKind::image)
            throw ClipDerivationError("This source has no frame to save.");
        auto asset = mediaAssetsById().find(media.id);
        if (asset == mediaAssetsById().end() || asset->second->isGenerationInProgress())
            throw ClipDerivationError("This source has no frame to save.");
        const double fps = static_cast<double>(activeTimeline().fps);
        return {FrameCaptureRequest::SourceFrame{asset->second->url, sourcePlayheadFrame(),
                                                 static_cast<double>(sourcePlayheadFrame()) / fps, media.type}};
    }
    const int64_t end = timelineEndFrame(activeTimeline().tracks);
    if (end <= 0) throw ClipDerivationError("The timeline has no frame to save.");
    FrameCaptureRequest::TimelineFrame request;
    request.timeline = activeTimeline();
    request.frame = std::clamp<int64_t>(playheadState().timelineFrame, 0, end - 1);
    request.urls = resolveManifestEntryURLs();
    for (const auto& asset : libraryAssets()) {
        if (asset && asset->sourceWidth && asset->sourceHeight)
            request.sizes[asset->id] = {*asset->sourceWidth, *asset->sourceHeight};
    }
    for (const Timeline& timeline : timelines) request.timelines[timeline.id] = timeline;
    request.missing = missingMediaRefs_.get();
    return {request};
}

bool EditorSession::canSaveCurrentFrame() const {
    if (clipDerivation.isRunning()) return false;
    if (auto tab = activePreviewTab()) {
        const auto type = std::get<StageTab::MediaAsset>(tab->content).type;
        return type == MediaKind::video || type == MediaKind::image;
    }
    return timelineEndFrame(activeTimeline().tracks) > 0;
}

void EditorSession::validateFrameDestination(const std::filesystem::path& url, bool allowReplace) const {
    if (!url.is_absolute() || lowered(url.extension().string()) != ".png")
        throw ClipDerivationError("Choose a PNG image file for this frame.");
    std::error_code ec;
    const auto resolved = std::filesystem::weakly_canonical(url, ec);
    if (insidePackage(url.lexically_normal()) || (!ec && insidePackage(resolved)))
        throw ClipDerivationError("Save the image outside a project package.");
    auto queue = deliveryQueue ? deliveryQueue : DeliveryQueue::shared();
    if (queue && queue->ledger.isDestinationBusy(url))
        throw ClipDerivationError(
            "Another export is already using that filename. Choose a different filename or wait for it to finish.");
    std::vector<const EditorSession*> sessions = {this};
    if (openProjectSessions) {
        for (const EditorSession* other : openProjectSessions()) {
            if (other && other != this) sessions.push_back(other);
        }
    }
    for (const EditorSession* session : sessions) {
        if (session->fileIdentity(url))
            throw ClipDerivationError("That image is used by an open project. Choose a different filename.");
    }
    if (!allowReplace && fileExists(url))
        throw ClipDerivationError("A file already exists at that location. Choose another filename or allow replacement.");
}

void EditorSession::saveCurrentFrame(const std::filesystem::path& url, bool allowReplace,
                                     Completion<CapturedFrameResult> completion) {
    const FrameCaptureRequest request = currentFrameCapture();
    validateFrameDestination(url, allowReplace);
    DerivedMediaServices& services = derivedMediaServices();
    std::weak_ptr<EditingSession*> alive = lifetime();
    // The destination is checked again on the main thread just before the file lands.
    auto recheck = [this, alive, url, allowReplace] {
        if (alive.expired() || previewSessionClosed) throw OperationCancelled();
        validateFrameDestination(url, allowReplace);
    };
    auto post = libraryPoster();
    if (!post) throw ClipDerivationError(kDerivedMediaUnavailable);
    auto background = [&services, request, url, allowReplace, recheck, post](const ProgressReporter& progress,
                                                                            const std::atomic<bool>& cancelled) {
        std::filesystem::create_directories(url.parent_path());
        DeliveryRunCallbacks callbacks;
        callbacks.checkCancellation = [&] {
            if (cancelled) throw OperationCancelled();
        };
        callbacks.setPhase = [](DeliveryPhase) {};
        callbacks.setProgress = progress;
        callbacks.installCancellation = [](std::function<void()>) {};
        callbacks.clearCancellation = [] {};
        callbacks.markOutputCommitted = [&] { progress(1.0); };
        return deliverStagedOutput<CapturedFrameResult>(
            url, allowReplace, [&] { runOnMainAndWait(post, recheck, cancelled); }, callbacks,
            [&](const std::filesystem::path& staging, const CancellationToken&) {
                const RenderedFrame rendered = services.renderFrame(request, [&] { return cancelled.load(); });
                if (cancelled) throw OperationCancelled();
                progress(0.9);
                writeFileAtomically(staging, rendered.png);
                return CapturedFrameResult{url, rendered.frame, rendered.width, rendered.height};
            });
    };
    runMediaOperation<CapturedFrameResult>("Saving current frame", ClipDerivationActivity::Kind::media,
                                           std::move(background), {}, std::move(completion));
}

// ---- The current frame into the library ----

void EditorSession::saveFrameToLibrary() {
    std::optional<FrameCaptureRequest> request;
    try {
        request = currentFrameCapture();
    } catch (const ClipDerivationError& refusal) {
        showMediaPanelToast(refusal.what());
        beep();
        return;
    }
    const auto project = projectURL;
    const auto folder = mediaPanelCurrentFolderId();
    runMediaCommand("", [this, request = *request, project, folder](std::function<void(std::exception_ptr)> finish) {
        saveFrameToLibrary(request, project, folder, [finish](std::optional<std::string>, std::exception_ptr error) {
            try {
                if (error) std::rethrow_exception(error);
            } catch (const OperationCancelled&) {
                return;  // a cancelled, closed or moved project shows nothing
            } catch (...) {
                finish(error);
            }
        });
    });
}

void EditorSession::saveFrameToLibrary(const FrameCaptureRequest& request, const std::optional<std::filesystem::path>& project,
                                       const std::optional<std::string>& folderId, Completion<std::string> completion) {
    DerivedMediaServices& services = derivedMediaServices();
    const std::filesystem::path base = project ? *project / "media" : std::filesystem::temp_directory_path();
    struct Captured {
        std::filesystem::path staging;
        std::shared_ptr<LibraryAsset> asset;
    };
    auto background = [&services, request, base, probe = mediaFileFacts()](const ProgressReporter&,
                                                                         const std::atomic<bool>& cancelled) {
        const RenderedFrame rendered = services.renderFrame(request, [&] { return cancelled.load(); });
        Captured captured;
        captured.staging = base / (".frame-" + makeUuidString() + ".partial");
        try {
            captured.asset = stagedStill(captured.staging, rendered.png, "Frame " + std::to_string(rendered.frame),
                                         "The captured image could not be verified.", probe);
            if (cancelled) throw OperationCancelled();
        } catch (...) {
            removeItemQuietly(captured.staging);
            throw;
        }
        return captured;
    };
    auto conclude = [this, project, folderId, base](Captured captured) {
        try {
            const bool sameProject = project.has_value() == projectURL.has_value() &&
                                     (!project || project->lexically_normal() == projectURL->lexically_normal());
            if (previewSessionClosed || !sameProject) throw OperationCancelled();
            if (folderId && folderLookup(*folderId)) captured.asset->folderId = folderId;
            if (project) {
                adoptDerivedAssets({captured.asset}, *project, "frame");
            } else {
                const auto target = base / ("frame-" + makeUuidString() + ".png");
                std::filesystem::rename(captured.asset->url, target);
                captured.asset->url = target;
            }
            flushManifestFacts();
            const LibraryUndoSnapshot snapshot = librarySelectionSnapshot();
            addImportedAsset(captured.asset);
            applyFinalizeResult(captured.asset, true, false);
            registerDerivationUndo(snapshot, "Save Frame to Library");
            if (onCheckpointWanted) onCheckpointWanted();
        } catch (...) {
            removeItemQuietly(captured.staging);
            throw;
        }
        removeItemQuietly(captured.staging);
        return captured;
    };
    runMediaOperation<Captured>("Saving frame to library", ClipDerivationActivity::Kind::media, std::move(background),
                                std::move(conclude),
                                mappedCompletion<Captured>(std::move(completion), [](const Captured& done) { return done.asset->id; }));
}

} // namespace klavora::editor
