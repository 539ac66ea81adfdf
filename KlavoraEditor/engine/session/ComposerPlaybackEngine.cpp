#include "KlavoraEditor/engine/session/ComposerPlaybackEngine.h"

#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "KlavoraEditor/engine/composer/TimelineComposer.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <pthread.h>

namespace klavora::editor {

namespace {

using Post = std::function<void(std::function<void()>)>;

// Hands work to the main thread from the worker without touching the session, which may be
// going away while a build runs.
Post mainThreadPoster(const EditorSession& session) {
    if (session.scheduler) {
        return [schedule = session.scheduler](std::function<void()> work) { schedule(0, std::move(work)); };
    }
    return [](std::function<void()> work) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        }
    };
}

} // namespace

ComposerPlaybackEngine::ComposerPlaybackEngine(EditorSession& session, std::shared_ptr<ComposerServices> services)
    : session_(session), services_(std::move(services)) {}

ComposerPlaybackEngine::~ComposerPlaybackEngine() { stopWorker(); }

void ComposerPlaybackEngine::stopWorker() {
    if (cancel_) *cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void ComposerPlaybackEngine::pause() { session_.isPlaying.set(false); }

void ComposerPlaybackEngine::play() {
    playStart_ = position_;
    session_.isPlaying.set(true);
}

void ComposerPlaybackEngine::resume() { session_.isPlaying.set(true); }

void ComposerPlaybackEngine::togglePlayPause() {
    if (session_.isPlaying()) {
        pause();
    } else {
        resume();
    }
}

void ComposerPlaybackEngine::stop() { session_.isPlaying.set(false); }

void ComposerPlaybackEngine::seek(int64_t frame, SeekStyle style) {
    if (style == SeekStyle::stepForward || style == SeekStyle::stepBackward) session_.isPlaying.set(false);
    position_ = frame;
    shownFrame_ = frame;
}

void ComposerPlaybackEngine::previewTimelineFrame(int64_t frame) {
    if (shownFrame_ == frame) return;
    shownFrame_ = frame;
}

void ComposerPlaybackEngine::makeVideoComposition() {
    const Timeline& timeline = session_.activeTimeline();
    if (!current_ || current_->timelineId != timeline.id) return;
    const ComposedTimeline& item = *current_->composed;
    auto timelines = std::make_shared<std::vector<Timeline>>(session_.timelines);
    ResolveTimeline resolveTimeline = [timelines](const std::string& id) -> std::optional<Timeline> {
        for (const Timeline& t : *timelines) {
            if (t.id == id) return t;
        }
        return std::nullopt;
    };
    auto refreshed = std::make_shared<ComposedTimeline>(item);
    refreshed->audioMix = TimelineComposer::makeAudioMix(timeline, item.trackMappings);
    auto video = std::make_shared<platform::media::VideoComposition>(*item.videoComposition);
    video->instructions.clear();
    for (auto& recipe : TimelineComposer::makeVideoInstructions(timeline, item.trackMappings, item.clipNaturalSizes,
                                                                item.clipTransforms, resolveTimeline,
                                                                item.composition->duration(), video->render_size)) {
        video->instructions.push_back(std::move(recipe));
    }
    refreshed->videoComposition = std::move(video);
    current_->composed = refreshed;
    cache_[timeline.id] = refreshed;
}

void ComposerPlaybackEngine::rebuild() {
    stopWorker();  // a newer build supersedes the one in flight
    const int64_t generation = ++generation_;
    ++buildsStarted_;
    Timeline timeline = session_.activeTimeline();
    const platform::media::Size pixelSize{static_cast<double>(timeline.width), static_cast<double>(timeline.height)};
    auto urls = session_.resolveManifestEntryURLs();
    ResolveURL resolveURL = [urls = std::move(urls)](const std::string& ref) -> std::optional<std::string> {
        auto it = urls.find(ref);
        if (it == urls.end()) return std::nullopt;
        return it->second.string();
    };
    std::map<std::string, platform::media::Size> sizes;
    for (const auto& asset : session_.libraryAssets()) {
        if (asset && asset->sourceWidth && asset->sourceHeight) {
            sizes.emplace(asset->id, platform::media::Size{static_cast<double>(*asset->sourceWidth),
                                                           static_cast<double>(*asset->sourceHeight)});
        }
    }
    ResolveSourceSize resolveSize = [sizes = std::move(sizes)](const std::string& ref) -> std::optional<platform::media::Size> {
        auto it = sizes.find(ref);
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    };
    auto timelines = std::make_shared<std::vector<Timeline>>(session_.timelines);
    ResolveTimeline resolveTimeline = [timelines](const std::string& id) -> std::optional<Timeline> {
        for (const Timeline& t : *timelines) {
            if (t.id == id) return t;
        }
        return std::nullopt;
    };
    std::set<std::string> missing = session_.missingMediaRefs;

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_ = cancel;
    Post post = mainThreadPoster(session_);
    std::weak_ptr<Alive> engineAlive = alive_;
    std::weak_ptr<EditingSession*> sessionAlive = session_.lifetime();
    worker_ = std::thread([this, generation, timeline = std::move(timeline), pixelSize, resolveURL, resolveSize,
                           resolveTimeline, missing = std::move(missing), cancel, post, engineAlive, sessionAlive,
                           services = services_]() mutable {
        pthread_setname_np(pthread_self(), "klavora-compose");
        const std::string timelineId = timeline.id;
        std::shared_ptr<const ComposedTimeline> composed;
        std::optional<std::string> error;
        try {
            composed = std::make_shared<const ComposedTimeline>(
                TimelineComposer::build(std::move(timeline), pixelSize, resolveURL, resolveSize, resolveTimeline,
                                        std::move(missing), false, *services, [cancel] { return cancel->load(); }));
        } catch (const CompositionCancelled&) {
            return;  // superseded: nothing to install
        } catch (const std::exception& e) {
            error = e.what();
        }
        post([this, generation, timelineId, composed, error, engineAlive, sessionAlive] {
            if (engineAlive.expired() || sessionAlive.expired()) return;
            install(generation, timelineId, composed, error);
        });
    });
}

void ComposerPlaybackEngine::install(int64_t generation, std::string timelineId,
                                     std::shared_ptr<const ComposedTimeline> composed, std::optional<std::string> error) {
    if (generation != generation_) return;
    if (error) {
        lastBuildError_ = error;
        EditorLog::error("stage", "playback rebuild failed: " + *error);
        return;
    }
    lastBuildError_.reset();
    ++buildsInstalled_;
    cache_[timelineId] = composed;
    current_ = Item{std::move(timelineId), composed};
    session_.setOfflineMediaRefs(composed->offlineMediaRefs);
    session_.setUnprocessableMediaRefs(composed->unprocessableMediaRefs);
    session_.unreadableMediaRefs.set(composed->unreadableMediaRefs);
}

void ComposerPlaybackEngine::forgetComposition(const std::string& timelineId) { cache_.erase(timelineId); }

} // namespace klavora::editor
