#include "KlavoraEditor/ui/timeline/cards/SequenceVisualCache.h"

#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/editplanning/WaveformPeaks.h"
#include "KlavoraEditor/engine/session/AudioAnalysisGate.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/timeline/cards/MediaVisualDiskStore.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr int kMaxFilmstripFrames = 240;
constexpr int kPartialPublishEvery = 50;
constexpr int kFrameWidth = 120;
constexpr int kFrameHeight = 68;

ConcurrencyGate& waveformGate() {
    static ConcurrencyGate gate(2);
    return gate;
}
ConcurrencyGate& filmstripGate() {
    static ConcurrencyGate gate(2);
    return gate;
}
ConcurrencyGate& stillGate() {
    static ConcurrencyGate gate(4);
    return gate;
}

QThreadPool& jobPool() {
    // Jobs wait for their gate's permits on these threads, so there are more threads than permits.
    // The gates are made first so that they outlive the pool, which waits for its jobs at exit.
    static QThreadPool& pool = [] () -> QThreadPool& {
        waveformGate();
        filmstripGate();
        stillGate();
        static QThreadPool threads;
        threads.setMaxThreadCount(16);
        return threads;
    }();
    return pool;
}

// Runs `work` on the main thread; false when there is no application to run it.
bool onMainThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    return QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

template <class T>
int64_t imageBytes(const T& image) {
    return static_cast<int64_t>(image.height()) * image.bytesPerLine();
}

QImage imageOf(const platform::media::VideoFrame& frame) {
    if (frame.pixels.empty() || frame.width <= 0 || frame.height <= 0) return {};
    // BGRA bytes are ARGB32 words on the little-endian processors the editor runs on.
    return QImage(frame.pixels.data(), frame.width, frame.height, frame.stride, QImage::Format_ARGB32).copy();
}

struct SessionCaches {
    std::weak_ptr<EditingSession*> lifetime;
    std::shared_ptr<SequenceVisualCache> cache;
};

}  // namespace

// ---- Jobs and the ledger ----

VisualJob::VisualJob() : done_(finished_.get_future().share()) {}

void VisualJob::cancel() { cancelled_.store(true); }

bool VisualJob::waitFor(double seconds) const {
    return done_.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
}

uint64_t VisualJobLedger::generation(const std::string& asset) const {
    auto it = generationByAsset.find(asset);
    return it == generationByAsset.end() ? 0 : it->second;
}

void VisualJobLedger::registerJob(VisualJobHandle handle, VisualJobKind kind, const std::string& asset) {
    jobs[kind][asset] = std::move(handle);
}

void VisualJobLedger::finish(VisualJobKind kind, const std::string& asset) {
    if (auto it = jobs.find(kind); it != jobs.end()) it->second.erase(asset);
}

VisualJobHandle VisualJobLedger::job(VisualJobKind kind, const std::string& asset) const {
    auto it = jobs.find(kind);
    if (it == jobs.end()) return nullptr;
    auto found = it->second.find(asset);
    return found == it->second.end() ? nullptr : found->second;
}

void VisualJobLedger::invalidate(const std::string& asset) {
    ++generationByAsset[asset];
    for (VisualJobKind kind : {VisualJobKind::filmstrip, VisualJobKind::image, VisualJobKind::waveform}) {
        if (VisualJobHandle handle = job(kind, asset)) {
            finish(kind, asset);
            handle->cancel();
        }
    }
}

void VisualJobLedger::cancelAll() {
    std::set<std::string> assets;
    for (const auto& [kind, byAsset] : jobs)
        for (const auto& [asset, handle] : byAsset) assets.insert(asset);
    for (const std::string& asset : assets) ++generationByAsset[asset];
    for (const auto& [kind, byAsset] : jobs)
        for (const auto& [asset, handle] : byAsset) handle->cancel();
    jobs.clear();
}

// ---- The cache ----

SequenceVisualCache::SequenceVisualCache(PrivateTag, std::shared_ptr<const MediaReadBackend> reads,
                                         std::optional<std::filesystem::path> diskFolder)
    : reads_(std::move(reads)),
      diskFolder_(std::move(diskFolder)),
      waveforms_(kWaveformBudget, [](const WaveformPeaks& peaks) { return static_cast<int64_t>(peaks.size()) * 4; }),
      filmstrips_(kFilmstripBudget,
                  [](const Filmstrip& frames) {
                      int64_t total = 0;
                      for (const FilmstripFrame& frame : frames) total += imageBytes(frame.image);
                      return total;
                  }),
      stills_(kStillBudget, [](const QImage& image) { return imageBytes(image); }) {}

SequenceVisualCache::~SequenceVisualCache() { jobs_.cancelAll(); }

std::shared_ptr<SequenceVisualCache> SequenceVisualCache::make(std::shared_ptr<const MediaReadBackend> reads,
                                                               std::optional<std::filesystem::path> diskFolder) {
    return std::make_shared<SequenceVisualCache>(PrivateTag{}, std::move(reads), std::move(diskFolder));
}

std::shared_ptr<SequenceVisualCache> SequenceVisualCache::of(EditorSession& session) {
    // Main thread only. An entry goes with its session: the next look-up after the session's end
    // drops it, cancelling its jobs.
    static std::map<const EditingSession*, SessionCaches> caches;
    for (auto it = caches.begin(); it != caches.end();) {
        if (it->second.lifetime.expired()) {
            it->second.cache->purge();
            it = caches.erase(it);
        } else {
            ++it;
        }
    }
    SessionCaches& entry = caches[&session];
    if (!entry.cache) {
        entry.lifetime = session.lifetime();
        entry.cache = make(session.mediaReads);
    }
    return entry.cache;
}

const WaveformPeaks* SequenceVisualCache::waveform(const std::string& assetId) {
    if (const WaveformPeaks* peaks = waveforms_.value(assetId)) return peaks;
    if (!jobs_.job(VisualJobKind::waveform, assetId))
        if (auto source = waveforms_.takeEvictedSource(assetId)) startJob(VisualJobKind::waveform, assetId, *source);
    return nullptr;
}

const Filmstrip* SequenceVisualCache::filmstrip(const std::string& assetId) {
    if (const Filmstrip* frames = filmstrips_.value(assetId)) return frames;
    if (!jobs_.job(VisualJobKind::filmstrip, assetId))
        if (auto source = filmstrips_.takeEvictedSource(assetId)) startJob(VisualJobKind::filmstrip, assetId, *source);
    return nullptr;
}

const QImage* SequenceVisualCache::still(const std::string& assetId) {
    if (const QImage* image = stills_.value(assetId)) return image;
    if (!jobs_.job(VisualJobKind::image, assetId))
        if (auto source = stills_.takeEvictedSource(assetId)) startJob(VisualJobKind::image, assetId, *source);
    return nullptr;
}

std::vector<VisualJobHandle> SequenceVisualCache::visualCacheRequests(const LibraryAsset& asset) {
    if (!(asset.type == MediaKind::audio || (asset.type == MediaKind::video && asset.hasAudio))) return {};
    waveforms_.setSource(asset.url, asset.id);
    if (VisualJobHandle running = jobs_.job(VisualJobKind::waveform, asset.id)) return {running};
    if (waveforms_.holds(asset.id)) return {};
    return {startJob(VisualJobKind::waveform, asset.id, asset.url)};
}

VisualJobHandle SequenceVisualCache::filmstripRequest(const LibraryAsset& asset) {
    filmstrips_.setSource(asset.url, asset.id);
    if (VisualJobHandle running = jobs_.job(VisualJobKind::filmstrip, asset.id)) return running;
    if (filmstrips_.holds(asset.id)) return nullptr;
    return startJob(VisualJobKind::filmstrip, asset.id, asset.url);
}

VisualJobHandle SequenceVisualCache::stillRequest(const LibraryAsset& asset) {
    stills_.setSource(asset.url, asset.id);
    if (VisualJobHandle running = jobs_.job(VisualJobKind::image, asset.id)) return running;
    if (stills_.holds(asset.id)) return nullptr;
    return startJob(VisualJobKind::image, asset.id, asset.url);
}

void SequenceVisualCache::prepare(const LibraryAsset& asset, int64_t renderRevision) {
    if (asset.id.empty() || asset.url.empty() || asset.isGenerationInProgress()) return;
    auto [seen, first] = seenRenderRevision_.try_emplace(asset.id, renderRevision);
    if (!first && seen->second != renderRevision) {
        seen->second = renderRevision;
        invalidate(asset.id);
    }
    const uint64_t generation = jobs_.generation(asset.id);
    auto [it, fresh] = preparedGeneration_.try_emplace(asset.id, generation);
    if (!fresh && it->second == generation) return;
    it->second = generation;
    switch (asset.type) {
        case MediaKind::video:
            visualCacheRequests(asset);
            filmstripRequest(asset);
            break;
        case MediaKind::audio: visualCacheRequests(asset); break;
        case MediaKind::image: stillRequest(asset); break;
        default: break;
    }
}

void SequenceVisualCache::invalidate(const std::string& assetId) {
    jobs_.invalidate(assetId);
    waveforms_.forget(assetId);
    filmstrips_.forget(assetId);
    stills_.forget(assetId);
}

void SequenceVisualCache::purge() {
    jobs_.cancelAll();
    preparedGeneration_.clear();
    waveforms_.removeAll();
    filmstrips_.removeAll();
    stills_.removeAll();
    redraw();
}

void SequenceVisualCache::setRetained(const std::set<std::string>& assetIds) {
    waveforms_.retained = assetIds;
    filmstrips_.retained = assetIds;
    stills_.retained = assetIds;
}

std::set<std::string> SequenceVisualCache::assetsWithJobs(VisualJobKind kind) const {
    std::set<std::string> assets;
    if (auto it = jobs_.jobs.find(kind); it != jobs_.jobs.end())
        for (const auto& [asset, handle] : it->second) assets.insert(asset);
    return assets;
}

void SequenceVisualCache::redraw() {
    if (timelineView_) timelineView_->update();
}

std::vector<double> SequenceVisualCache::filmstripFrameTimes(double duration) {
    if (!(duration > 0) || !std::isfinite(duration)) return {};
    const double step = std::max(duration < 10 ? 1.0 : 2.0, duration / kMaxFilmstripFrames);
    const double count = std::clamp(std::ceil(duration / step), 1.0, static_cast<double>(kMaxFilmstripFrames));
    std::vector<double> times;
    for (int i = 0; i < static_cast<int>(count); ++i) {
        const double t = step * i;
        if (t < duration) times.push_back(t);
    }
    return times;
}

VisualJobHandle SequenceVisualCache::startJob(VisualJobKind kind, const std::string& asset,
                                              const std::filesystem::path& url) {
    auto handle = std::make_shared<VisualJob>();
    jobs_.registerJob(handle, kind, asset);
    const uint64_t generation = jobs_.generation(asset);
    std::weak_ptr<SequenceVisualCache> weak = weak_from_this();
    const MediaVisualDiskStore disk = diskFolder_ ? MediaVisualDiskStore(*diskFolder_) : MediaVisualDiskStore::standard();
    std::shared_ptr<const MediaReadBackend> reads = reads_;

    auto finish = [handle, weak, kind, asset, generation](std::optional<WaveformPeaks> peaks,
                                                           std::optional<Filmstrip> frames, std::optional<QImage> image) {
        const bool cancelled = handle->isCancelled();
        const bool posted = onMainThread([=]() mutable {
            if (auto cache = weak.lock())
                cache->install(kind, asset, generation, cancelled, std::move(peaks), std::move(frames), std::move(image));
            handle->finished_.set_value();
        });
        if (!posted) handle->finished_.set_value();
    };

    std::function<void()> work;
    switch (kind) {
        case VisualJobKind::waveform:
            work = [=] {
                std::optional<WaveformPeaks> peaks;
                const auto key = MediaVisualDiskStore::key(url);
                if (key) {
                    MediaVisualDiskStore::recordDiskKey(asset, *key);
                    peaks = disk.readWaveform(*key);
                }
                if (!peaks) {
                    try {
                        auto permit = waveformGate().acquire(handle->cancelled_);
                        try {
                            auto read = readWaveformPeaks(url, 0, 0, true);
                            if (!read.empty()) peaks = std::move(read);
                        } catch (const std::exception&) {
                        }
                        if (peaks && !handle->isCancelled() && key) disk.writeWaveform(*peaks, *key);
                    } catch (const OperationCancelled&) {
                    }
                }
                finish(std::move(peaks), std::nullopt, std::nullopt);
            };
            break;
        case VisualJobKind::filmstrip:
            work = [=] {
                std::optional<Filmstrip> frames;
                const auto key = MediaVisualDiskStore::key(url);
                if (key) {
                    MediaVisualDiskStore::recordDiskKey(asset, *key);
                    frames = disk.readFilmstrip(*key);
                }
                if (!frames) {
                    try {
                        auto permit = filmstripGate().acquire(handle->cancelled_);
                        Filmstrip made = generateFilmstrip(url, reads, *handle, [=](Filmstrip partial) {
                            onMainThread([weak, asset, generation, partial = std::move(partial)]() mutable {
                                if (auto cache = weak.lock()) cache->publishPartial(asset, generation, std::move(partial));
                            });
                        });
                        if (!handle->isCancelled() && key && !made.empty()) disk.writeFilmstrip(made, *key);
                        frames = std::move(made);
                    } catch (const OperationCancelled&) {
                    }
                }
                finish(std::nullopt, std::move(frames), std::nullopt);
            };
            break;
        case VisualJobKind::image:
            work = [=] {
                std::optional<QImage> image;
                try {
                    auto permit = stillGate().acquire(handle->cancelled_);
                    image = MediaVisualDiskStore::stillThumbnail(url);
                } catch (const OperationCancelled&) {
                }
                finish(std::nullopt, std::nullopt, std::move(image));
            };
            break;
    }
    jobPool().start(std::move(work));
    return handle;
}

Filmstrip SequenceVisualCache::generateFilmstrip(const std::filesystem::path& url,
                                                 const std::shared_ptr<const MediaReadBackend>& reads, const VisualJob& job,
                                                 const std::function<void(Filmstrip)>& publish) {
    Filmstrip frames;
    if (!reads || !reads->assets || !reads->frames) return frames;
    std::shared_ptr<const platform::media::AssetTrack> track;
    double duration = 0;
    try {
        auto asset = reads->assets->load(url.string());
        auto tracks = asset->tracks(platform::media::MediaType::video);
        if (tracks.empty()) return frames;
        track = tracks.front();
        duration = asset->duration().seconds();
    } catch (const std::exception&) {
        return frames;
    }
    const std::vector<double> times = filmstripFrameTimes(duration);
    if (times.empty()) return frames;
    TrackPictures pictures(track, reads->frames(), kFrameWidth, kFrameHeight);
    for (double t : times) {
        if (job.isCancelled()) break;
        std::shared_ptr<const platform::media::VideoFrame> picture;
        try {
            picture = pictures.pictureAt(t);
        } catch (const std::exception&) {
            continue;  // a frame that fails is skipped
        }
        if (!picture) continue;
        QImage image = imageOf(*picture);
        if (image.isNull()) continue;
        frames.push_back({t, std::move(image)});
        if (frames.size() % kPartialPublishEvery == 0) publish(frames);
    }
    std::stable_sort(frames.begin(), frames.end(),
                     [](const FilmstripFrame& a, const FilmstripFrame& b) { return a.seconds < b.seconds; });
    return frames;
}

void SequenceVisualCache::install(VisualJobKind kind, const std::string& asset, uint64_t generation, bool cancelled,
                                  std::optional<WaveformPeaks> peaks, std::optional<Filmstrip> frames,
                                  std::optional<QImage> image) {
    if (jobs_.generation(asset) != generation) return;
    jobs_.finish(kind, asset);
    if (cancelled) return;
    switch (kind) {
        case VisualJobKind::waveform:
            if (!peaks || peaks->empty()) return;
            waveforms_.store(std::move(*peaks), asset);
            waveforms_.evictOverBudget(assetsWithJobs(kind));
            break;
        case VisualJobKind::filmstrip:
            if (!frames || frames->empty()) return;
            filmstrips_.store(std::move(*frames), asset);
            filmstrips_.evictOverBudget(assetsWithJobs(kind));
            break;
        case VisualJobKind::image:
            if (!image || image->isNull()) return;
            stills_.store(std::move(*image), asset);
            stills_.evictOverBudget(assetsWithJobs(kind));
            break;
    }
    redraw();
}

void SequenceVisualCache::publishPartial(const std::string& asset, uint64_t generation, Filmstrip frames) {
    if (jobs_.generation(asset) != generation || frames.empty()) return;
    filmstrips_.store(std::move(frames), asset);
    filmstrips_.evictOverBudget(assetsWithJobs(VisualJobKind::filmstrip));
    redraw();
}

}  // namespace klavora::editor
