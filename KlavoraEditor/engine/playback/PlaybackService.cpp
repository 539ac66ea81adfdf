#include "KlavoraEditor/engine/playback/PlaybackService.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/voiceover/VoiceoverTake.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <cmath>
#include <deque>

#include <pthread.h>

namespace klavora::editor {

using platform::media::MediaTime;

namespace {

bool isMediaTab(const EditorSession& session) { return session.activePreviewTab().has_value(); }

}  // namespace

PlaybackService::PlaybackService(EditorSession& session, PlaybackBackend backend)
    : session_(session), backend_(std::move(backend)) {
    if (!backend_.player.postToMain)
        backend_.player.postToMain = [&session](std::function<void()> work) { session.postToMainThread(std::move(work)); };
    player_ = std::make_unique<Player>(backend_.player);
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    player_->setPeriodicObserver(1.0 / static_cast<double>(fps()), [this, alive](double seconds) {
        if (auto a = alive.lock(); a && *a) handlePeriodicTime(seconds);
    });
    player_->setEndObserver([this, alive](std::shared_ptr<PlayerItem> item) {
        if (auto a = alive.lock(); a && *a) handleItemEnd(item);
    });
    if (backend_.scrubSinks && backend_.scrubSound)
        scrub_ = std::make_unique<ScrubAudioService>(backend_.scrubSinks, backend_.player.postToMain);
}

PlaybackService::~PlaybackService() {
    *alive_ = false;
    if (scrub_) scrub_->shutdown();
    stopRebuildWorker();
    player_.reset();
}

int64_t PlaybackService::fps() const { return std::max<int64_t>(session_.activeTimeline().fps, 1); }

double PlaybackService::frameSeconds(int64_t frame) const {
    return static_cast<double>(frame) / static_cast<double>(fps());
}

int64_t PlaybackService::playhead() const {
    return isMediaTab(session_) ? session_.sourcePlayheadFrame() : session_.currentFrame();
}

void PlaybackService::setPlayheadFrame(int64_t frame) {
    if (isMediaTab(session_)) {
        if (session_.sourcePlayheadFrame() != frame) session_.setSourcePlayheadFrame(frame);
    } else if (session_.currentFrame() != frame) {
        session_.setCurrentFrame(frame);
    }
}

double PlaybackService::nextShuttleRate(double rate) {
    if (rate < 1) return 1.0;
    if (rate < 2) return 2.0;
    return 4.0;
}

// ---- Transport

void PlaybackService::play() {
    if (scrub_) scrub_->stop();
    playbackRate_ = 1.0;
    syncPlayerState();
    session_.isPlaying.set(true);
    if (rebuildPending_) return;  // playback starts when the rebuilt item is applied
    seek(startFrameForPlay(), SeekStyle::precise);
    player_->setRate(playbackRate_);
}

void PlaybackService::resume() {
    if (scrub_) scrub_->stop();
    playbackRate_ = 1.0;
    session_.isPlaying.set(true);
    syncPlayerState();
    player_->setRate(playbackRate_);
}

void PlaybackService::pause() {
    if (scrub_) scrub_->stop();
    ++loopSeekGeneration_;
    loopSeekPending_ = false;
    const bool wasRunning = player_->rate() != 0;
    player_->pause();
    // The time observer also reports where a running clock stopped, so the playhead shows that frame.
    if (wasRunning && session_.isPlaying() && !session_.isScrubbing()) {
        const int64_t frame = static_cast<int64_t>(std::trunc(player_->currentTime() * static_cast<double>(fps()) + 1e-9));
        const int64_t count = session_.activePreviewFrameCount();
        const auto range = session_.loopRange();
        if (!range || (range->start <= frame && frame < range->end))
            setPlayheadFrame(count > 0 ? std::min(frame, count) : frame);
    }
    session_.isPlaying.set(false);
}

void PlaybackService::togglePlayback() {
    if (session_.isPlaying()) {
        pause();
    } else {
        play();
    }
}

void PlaybackService::stop() {
    player_->pause();
    if (session_.playbackEngine.get() == this && session_.isPlaying()) session_.isPlaying.set(false);
    replaceItem(nullptr);
}

void PlaybackService::teardown() {
    stop();
    if (scrub_) scrub_->shutdown();
    stopRebuildWorker();
    compositionCache_.clear();
    cancelInteractiveSeeks();
    player_->removePeriodicObserver();
}

int64_t PlaybackService::startFrameForPlay() {
    const int64_t count = session_.activePreviewFrameCount();
    if (count <= 0) return 0;
    const int64_t current = playhead();
    if (const auto range = session_.loopRange()) {
        const int64_t result = range->start <= current && current < range->end ? current : range->start;
        setPlayheadFrame(result);
        return result;
    }
    if (current >= count) {
        setPlayheadFrame(0);
        return 0;
    }
    return current;
}

void PlaybackService::shuttle(int direction) {
    const bool forward = direction >= 1;
    const auto item = player_->currentItem();
    if (!item) {
        session_.stepFrames(forward ? 1 : -1, forward ? SeekStyle::stepForward : SeekStyle::stepBackward);
        return;
    }
    const double r = player_->rate();
    const double rate = forward ? (r > 0 ? nextShuttleRate(r) : 1.0) : (r < 0 ? -nextShuttleRate(-r) : -1.0);
    if (rate < 0 && !(rate == -1.0 ? item->canPlayReverse : item->canPlayFastReverse)) {
        session_.stepFrames(-1, SeekStyle::stepBackward);
        return;
    }
    interactiveSeeks_.reset();
    playbackRate_ = rate;
    session_.isPlaying.set(true);
    syncPlayerState();
    player_->setRate(rate);
}

void PlaybackService::syncPlayerState() {
    const bool restartWasPending = loopSeekPending_;
    const bool playingDuringRestart = restartWasPending && session_.isPlaying();
    if (restartWasPending) player_->cancelPendingSeeks();
    ++loopSeekGeneration_;
    loopSeekPending_ = false;
    if (!player_->currentItem()) return;
    const auto range = session_.loopRange();
    if (range) {
        player_->setPlaybackEndTimes(frameSeconds(range->end), frameSeconds(range->start));
    } else {
        player_->setPlaybackEndTimes(-1, -1);
    }
    if (!session_.isPlaying()) return;
    const int64_t current = playhead();
    int64_t target = current;
    if (range && !(range->start <= current && current < range->end))
        target = playbackRate_ < 0 ? range->end - 1 : range->start;
    if (target != current || playingDuringRestart) {
        player_->seek(frameSeconds(target));
        setPlayheadFrame(target);
        player_->setRate(playbackRate_);
    }
}

bool PlaybackService::restartLoopIfNeeded() {
    if (!session_.isPlaying() || session_.isScrubbing()) return false;
    const auto range = session_.loopRange();
    const auto item = player_->currentItem();
    if (!range || !item) return false;
    if (!loopSeekPending_) {
        loopSeekPending_ = true;
        const std::uint64_t generation = ++loopSeekGeneration_;
        const double rate = playbackRate_;
        const int64_t target = rate < 0 ? range->end - 1 : range->start;
        player_->pause();  // the session stays playing
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        std::weak_ptr<PlayerItem> weakItem = item;
        player_->seek(frameSeconds(target), [=, this, tab = session_.activePreviewTabId()](bool finished) {
            if (auto a = alive.lock(); a && *a)
                finishLoopSeek(generation, weakItem, tab, range->start, range->end, target, rate, finished);
        });
    }
    return true;
}

void PlaybackService::finishLoopSeek(std::uint64_t generation, std::weak_ptr<PlayerItem> item, std::string tabId,
                                     int64_t lower, int64_t upper, int64_t target, double rate, bool finished) {
    if (generation != loopSeekGeneration_) return;
    loopSeekPending_ = false;
    const auto current = item.lock();
    if (!current || current != player_->currentItem() || !session_.isPlaying() ||
        session_.activePreviewTabId() != tabId)
        return;
    const auto range = session_.loopRange();
    if (!range || range->start != lower || range->end != upper) return;
    if (finished) {
        setPlayheadFrame(target);
        player_->setRate(rate);
    } else {
        pause();
    }
}

void PlaybackService::handlePeriodicTime(double seconds) {
    if (!session_.isPlaying() || session_.isScrubbing()) return;
    const double product = seconds * static_cast<double>(fps());
    const int64_t frame = std::isfinite(product) ? static_cast<int64_t>(std::trunc(product + 1e-9)) : 0;
    const int64_t count = session_.activePreviewFrameCount();
    const auto range = session_.loopRange();
    if (!range || (playbackRate_ >= 0 && frame < range->end) || (playbackRate_ < 0 && range->start < frame)) {
        setPlayheadFrame(count > 0 ? std::min(frame, count) : frame);
        if (count > 0 && frame >= count) pause();
        return;
    }
    restartLoopIfNeeded();
}

void PlaybackService::handleItemEnd(const std::shared_ptr<PlayerItem>& item) {
    if (!item || item != player_->currentItem() || !session_.isPlaying()) return;
    if (!restartLoopIfNeeded()) {
        // The clock stopped on the last frame: leave the playhead there.
        const int64_t count = session_.activePreviewFrameCount();
        if (!session_.loopRange() && count > 0) setPlayheadFrame(count);
        pause();
    }
}

// ---- What plays

void PlaybackService::replaceItem(std::shared_ptr<PlayerItem> item) {
    voiceoverTimelineItem_.reset();
    cancelInteractiveSeeks();
    if (scrub_) {
        if (item)
            scrub_->setSource(item->composition, [item] { return item->audioMix; }, backend_.scrubSound);
        else
            scrub_->setSource(nullptr, {}, {});
    }
    player_->replaceItem(std::move(item));
    syncPlayerState();
}

void PlaybackService::showPreviewTab() {
    stopRebuildWorker();
    cancelInteractiveSeeks();
    pause();
    const auto tab = session_.activePreviewTab();
    if (!tab) {
        rebuild();
        return;
    }
    const auto* media = std::get_if<StageTab::MediaAsset>(&tab->content);
    if (!media) return;
    std::shared_ptr<LibraryAsset> asset;
    for (const auto& candidate : session_.libraryAssets())
        if (candidate && candidate->id == media->id) {
            asset = candidate;
            break;
        }
    if (!asset) return;
    if (media->type == MediaKind::image || asset->type == MediaKind::retiredAnimation || !backend_.assets) {
        replaceItem(nullptr);
        return;
    }
    try {
        replaceItem(PlayerItem::forAsset(*backend_.assets->load(asset->url.string())));
    } catch (const std::exception& e) {
        EditorLog::error("playback", std::string("media could not be opened: ") + e.what());
        replaceItem(nullptr);
        return;
    }
    seek(session_.sourcePlayheadFrame(), SeekStyle::precise);
}

// ---- Seeking

void PlaybackService::seek(int64_t frame, SeekStyle style) {
    lastTimelineSkimFrame_.reset();
    const double seconds = frameSeconds(frame);
    switch (style) {
    case SeekStyle::interactive: enqueueInteractive(seconds); return;
    case SeekStyle::stepForward:
    case SeekStyle::stepBackward:
        if (session_.isPlaying()) pause();
        // A frame step sounds its grain in the direction of the step.
        if (scrub_) scrub_->cue(seconds, style == SeekStyle::stepForward);
        break;
    case SeekStyle::precise:
        if (scrub_) scrub_->stop();
        break;
    }
    interactiveSeeks_.reset();
    exactSeek(frame);
}

void PlaybackService::exactSeek(int64_t frame) {
    if (!player_->currentItem()) return;
    const bool resume = loopSeekPending_ && session_.isPlaying();
    ++loopSeekGeneration_;
    loopSeekPending_ = false;
    player_->cancelPendingSeeks();
    player_->seek(frameSeconds(frame));
    if (resume) player_->setRate(playbackRate_);
}

void PlaybackService::enqueueInteractive(double seconds) {
    // Dragging and skimming sound the playhead's grain; the service infers the direction.
    if (scrub_ && !session_.isPlaying()) scrub_->cue(seconds);
    if (!interactiveSeeks_.wants(seconds)) return;
    interactiveSeeks_.pending = seconds;
    pumpInteractiveSeeks();
}

void PlaybackService::pumpInteractiveSeeks() {
    if (interactiveSeeks_.seeking || !interactiveSeeks_.pending || !player_->currentItem()) return;
    const double target = *interactiveSeeks_.pending;
    interactiveSeeks_.pending.reset();
    interactiveSeeks_.seeking = true;
    interactiveSeeks_.inFlight = target;
    const std::int64_t generation = interactiveSeeks_.generation;
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    // A seek the player cancelled frees the queue too.
    player_->seek(target, [this, alive, generation, target](bool) {
        auto a = alive.lock();
        if (!a || !*a || generation != interactiveSeeks_.generation || !interactiveSeeks_.seeking ||
            interactiveSeeks_.inFlight != target)
            return;
        interactiveSeeks_.seeking = false;
        interactiveSeeks_.lastTarget = target;
        pumpInteractiveSeeks();
    });
}

void PlaybackService::cancelInteractiveSeeks() {
    ++loopSeekGeneration_;
    loopSeekPending_ = false;
    player_->cancelPendingSeeks();
    interactiveSeeks_.reset();
    lastTimelineSkimFrame_.reset();
}

void PlaybackService::skimTimeline(int64_t frame) {
    if (isMediaTab(session_) || session_.isPlaying() || !player_->currentItem()) return;
    const int64_t end = std::max<int64_t>(timelineEndFrame(session_.activeTimeline().tracks), 0);
    const int64_t target = std::clamp<int64_t>(frame, 0, end);
    if (lastTimelineSkimFrame_ && *lastTimelineSkimFrame_ == target) return;
    lastTimelineSkimFrame_ = target;
    enqueueInteractive(frameSeconds(target));
}

// ---- Composition

CompositionInputs PlaybackService::gatherInputs() const {
    CompositionInputs inputs;
    for (const auto& [id, path] : session_.resolveManifestEntryURLs()) inputs.mediaURLs[id] = path.string();
    inputs.missingMediaRefs = session_.missingMediaRefs;
    for (const auto& asset : session_.libraryAssets()) {
        if (asset && asset->sourceWidth && asset->sourceHeight && *asset->sourceWidth > 0 && *asset->sourceHeight > 0)
            inputs.assetSizes.emplace(asset->id, platform::media::Size{double(*asset->sourceWidth),
                                                                       double(*asset->sourceHeight)});
    }
    const Timeline& active = session_.activeTimeline();
    inputs.involved.push_back(active);
    std::set<std::string> visited{active.id};
    std::deque<std::size_t> queue{0};
    while (!queue.empty()) {
        const Timeline current = inputs.involved[queue.front()];
        queue.pop_front();
        for (const Track& track : current.tracks) {
            for (const Clip& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence || !visited.insert(clip.mediaRef).second) continue;
                for (const Timeline& candidate : session_.timelines) {
                    if (candidate.id != clip.mediaRef) continue;
                    inputs.involved.push_back(candidate);
                    queue.push_back(inputs.involved.size() - 1);
                    break;
                }
            }
        }
    }
    return inputs;
}

void PlaybackService::stopRebuildWorker() {
    if (rebuildCancel_) *rebuildCancel_ = true;
    if (rebuildWorker_.joinable()) rebuildWorker_.join();
    rebuildPending_ = false;
}

void PlaybackService::rebuild() {
    if (isMediaTab(session_)) return;
    stopRebuildWorker();
    CompositionInputs inputs = gatherInputs();
    const Timeline active = session_.activeTimeline();
    *resolveSnapshot_ = session_.timelines;
    if (auto hit = compositionCache_.find(active.id); hit != compositionCache_.end() && hit->second.first == inputs) {
        applyComposition(active.id, hit->second.second);
        return;
    }
    const int64_t generation = ++rebuildGeneration_;
    rebuildPending_ = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    rebuildCancel_ = cancel;
    auto snapshot = std::make_shared<const std::vector<Timeline>>(session_.timelines);
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    rebuildWorker_ = std::thread([this, generation, cancel, snapshot, alive, active, inputs = std::move(inputs),
                                  services = backend_.composer, post = backend_.player.postToMain]() mutable {
        pthread_setname_np(pthread_self(), "klavora-compose");
        ResolveURL url = [&inputs](const std::string& ref) -> std::optional<std::string> {
            auto it = inputs.mediaURLs.find(ref);
            if (it == inputs.mediaURLs.end()) return std::nullopt;
            return it->second;
        };
        ResolveSourceSize size = [&inputs](const std::string& ref) -> std::optional<platform::media::Size> {
            auto it = inputs.assetSizes.find(ref);
            if (it == inputs.assetSizes.end()) return std::nullopt;
            return it->second;
        };
        ResolveTimeline nested = [snapshot](const std::string& id) -> std::optional<Timeline> {
            for (const Timeline& t : *snapshot)
                if (t.id == id) return t;
            return std::nullopt;
        };
        std::shared_ptr<const ComposedTimeline> composed;
        std::string failure;
        try {
            composed = std::make_shared<const ComposedTimeline>(TimelineComposer::build(
                active, {double(active.width), double(active.height)}, url, size, nested, inputs.missingMediaRefs,
                false, *services, [cancel] { return cancel->load(); }));
        } catch (const CompositionCancelled&) {
            return;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        post([this, alive, cancel, generation, composed, failure, inputs = std::move(inputs), id = active.id] {
            auto a = alive.lock();
            if (!a || !*a || *cancel) return;
            if (generation == rebuildGeneration_) rebuildPending_ = false;
            if (!composed) {
                EditorLog::error("playback", "rebuild did not complete: " + failure);
                return;
            }
            if (composed->offlineMediaRefs.empty() && composed->unprocessableMediaRefs.empty())
                compositionCache_[id] = {inputs, composed};
            pruneCompositionCache();
            applyComposition(id, composed);
        });
    });
}

void PlaybackService::pruneCompositionCache() {
    const std::vector<std::string>& open = session_.openTimelineIds;
    for (auto it = compositionCache_.begin(); it != compositionCache_.end();) {
        if (std::find(open.begin(), open.end(), it->first) == open.end()) {
            it = compositionCache_.erase(it);
        } else {
            ++it;
        }
    }
}

void PlaybackService::applyComposition(const std::string& timelineId, std::shared_ptr<const ComposedTimeline> composed) {
    session_.setOfflineMediaRefs(composed->offlineMediaRefs);
    session_.setUnprocessableMediaRefs(composed->unprocessableMediaRefs);
    session_.unreadableMediaRefs.set(composed->unreadableMediaRefs);
    if (isMediaTab(session_) || timelineId != session_.activeTimeline().id) return;
    trackMappings_ = composed->trackMappings;
    clipNaturalSizes_ = composed->clipNaturalSizes;
    clipTransforms_ = composed->clipTransforms;
    compositionDuration_ = composed->composition->duration();
    auto item = std::make_shared<PlayerItem>();
    item->composition = composed->composition;
    item->videoComposition = composed->videoComposition;
    item->audioMix = composed->audioMix;
    replaceItem(item);
    voiceoverTimelineItem_ = std::make_pair(session_.activeTimelineId, rebuildGeneration_);
    const int64_t frame = session_.isPlaying() ? startFrameForPlay() : session_.currentFrame();
    seek(frame, SeekStyle::precise);
    if (session_.isPlaying()) player_->setRate(playbackRate_);
}

void PlaybackService::refreshComposition() {
    if (isMediaTab(session_)) return;
    const auto item = player_->currentItem();
    if (!item || trackMappings_.empty()) {
        rebuild();
        return;
    }
    const Timeline& timeline = session_.activeTimeline();
    auto video = std::make_shared<platform::media::VideoComposition>();
    video->render_size = {double(timeline.width), double(timeline.height)};
    video->frame_duration = MediaTime(1, static_cast<std::int32_t>(std::max<int64_t>(timeline.fps, 1)));
    auto snapshot = resolveSnapshot_;
    ResolveTimeline nested = [snapshot](const std::string& id) -> std::optional<Timeline> {
        for (const Timeline& t : *snapshot)
            if (t.id == id) return t;
        return std::nullopt;
    };
    for (auto& recipe : TimelineComposer::makeVideoInstructions(timeline, trackMappings_, clipNaturalSizes_,
                                                                clipTransforms_, nested, compositionDuration_,
                                                                video->render_size))
        video->instructions.push_back(std::move(recipe));
    auto refreshed = std::make_shared<PlayerItem>(*item);
    refreshed->videoComposition = video;
    refreshed->audioMix = TimelineComposer::makeAudioMix(timeline, trackMappings_);
    player_->refreshItem(refreshed);
}

// ---- Frame sampling

std::shared_ptr<const platform::media::VideoFrame> PlaybackService::grabFrame(int64_t frame, bool useCurrentTime) {
    const auto item = player_->currentItem();
    if (!item || !item->composition || !item->videoComposition || !backend_.player.compositor) return nullptr;
    const double seconds = useCurrentTime ? player_->currentTime() : frameSeconds(frame);
    try {
        auto request = platform::media::make_frame_request(*item->composition, *item->videoComposition,
                                                           MediaTime::from_seconds(seconds, 600'000),
                                                           backend_.player.frames.get());
        return request ? backend_.player.compositor->render(*request) : nullptr;
    } catch (const std::exception& e) {
        EditorLog::warning("playback", std::string("frame for sampling could not be drawn: ") + e.what());
        return nullptr;
    }
}

std::optional<double> PlaybackService::sampleKeyHue(int64_t frame, bool useCurrentTime, double x, double y) {
    const auto picture = grabFrame(frame, useCurrentTime);
    return picture ? FrameSampling::keyHue(*picture, x, y) : std::nullopt;
}

std::optional<std::vector<float>> PlaybackService::hueHistogram(int64_t frame, bool useCurrentTime, int bins) {
    const auto picture = grabFrame(frame, useCurrentTime);
    return picture ? FrameSampling::hueHistogram(FrameSampling::fitWithin(*picture, 320, 180), bins) : std::nullopt;
}

std::optional<FrameSampling::ToneHistograms> PlaybackService::toneHistograms(int64_t frame, bool useCurrentTime,
                                                                            int bins) {
    const auto picture = grabFrame(frame, useCurrentTime);
    return picture ? FrameSampling::toneHistograms(FrameSampling::fitWithin(*picture, 320, 180), bins) : std::nullopt;
}

// ---- Recording preparation

struct PlaybackService::RecordingPreparation {
    int64_t startFrame = 0;
    std::string timelineId;
    int64_t generation = 0;
    int waits = 0;
    int seekWaits = 0;
    std::shared_ptr<PlayerItem> item;
    std::shared_ptr<std::optional<bool>> seekFinished;
    std::function<void(std::exception_ptr)> done;
};

namespace {

constexpr double kRecordingPoll = 0.05;
constexpr int kReadinessWaits = 200;
constexpr int kSeekWaits = 100;

std::exception_ptr voiceoverRefusal(const char* message) { return std::make_exception_ptr(VoiceoverFailure(message)); }

}  // namespace

bool PlaybackService::recordingIdentityHolds(const RecordingPreparation& p) const {
    return !session_.previewSessionClosed && session_.activeTimelineId == p.timelineId &&
           session_.playbackEngine.get() == this && !isMediaTab(session_);
}

void PlaybackService::prepareTimelineForRecording(int64_t startFrame, std::function<void(std::exception_ptr)> done) {
    auto preparation = std::make_shared<RecordingPreparation>();
    preparation->startFrame = startFrame;
    preparation->timelineId = session_.activeTimelineId;
    preparation->generation = rebuildGeneration_;
    preparation->done = std::move(done);
    checkRecordingReadiness(preparation);
}

void PlaybackService::checkRecordingReadiness(std::shared_ptr<RecordingPreparation> p) {
    if (!recordingIdentityHolds(*p))
        return p->done(voiceoverRefusal("The timeline changed while recording was prepared. Start recording again."));
    const bool ready = session_.currentFrame() == p->startFrame && rebuildGeneration_ == p->generation &&
                       !rebuildPending_ && voiceoverTimelineItem_ && voiceoverTimelineItem_->first == p->timelineId &&
                       voiceoverTimelineItem_->second == p->generation && player_->currentItem();
    if (ready) {
        // Items are ready to play once installed: a composition that fails never becomes the item.
        p->item = player_->currentItem();
        p->seekFinished = std::make_shared<std::optional<bool>>();
        cancelInteractiveSeeks();
        std::weak_ptr<std::optional<bool>> finished = p->seekFinished;
        player_->seek(frameSeconds(p->startFrame), [finished](bool ok) {
            if (auto f = finished.lock()) *f = ok;
        });
        return checkRecordingSeek(p);
    }
    if (++p->waits >= kReadinessWaits)
        return p->done(voiceoverRefusal("The timeline is still loading. Try recording again after it finishes."));
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    session_.runOnMainThreadAfter(kRecordingPoll, [this, alive, p] {
        auto a = alive.lock();
        if (!a || !*a) return p->done(std::make_exception_ptr(TaskCancelled()));
        checkRecordingReadiness(p);
    });
}

void PlaybackService::checkRecordingSeek(std::shared_ptr<RecordingPreparation> p) {
    const auto cleanUp = [this, &p] {
        if (!p->seekFinished->has_value() && player_->currentItem() == p->item) player_->cancelPendingSeeks();
    };
    const bool valid = recordingIdentityHolds(*p) && session_.currentFrame() == p->startFrame &&
                       rebuildGeneration_ == p->generation && player_->currentItem() == p->item;
    if (!valid) {
        cleanUp();
        return p->done(std::make_exception_ptr(TaskCancelled()));
    }
    if (p->seekFinished->has_value()) {
        if (**p->seekFinished) return p->done(nullptr);
        return p->done(voiceoverRefusal("The timeline seek was interrupted. Start recording again."));
    }
    if (++p->seekWaits >= kSeekWaits) {
        cleanUp();
        return p->done(voiceoverRefusal("The timeline could not reach the recording start. Try again."));
    }
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    session_.runOnMainThreadAfter(kRecordingPoll, [this, alive, p] {
        auto a = alive.lock();
        if (!a || !*a) return p->done(std::make_exception_ptr(TaskCancelled()));
        checkRecordingSeek(p);
    });
}

}  // namespace klavora::editor
