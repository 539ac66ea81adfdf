#pragma once
// The pictures the timeline draws inside clip cards: waveform peaks of media with sound, filmstrip
// frames of videos and still thumbnails of images. They are built by background jobs (at most 2
// waveform decodes, 2 filmstrip generations and 4 stills at a time in the whole process), kept in
// three bounded stores and, for waveforms and filmstrips, on disk. A job's result is installed on
// the main thread only when the asset's generation is still the one the job started under; then the
// timeline view is asked to redraw. Lookups never wait: a missing picture is simply not drawn.
// One cache per editing session. Main thread only, except inside the jobs.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/ui/timeline/cards/BoundedDerivativeStore.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class EditorSession;

struct FilmstripFrame {
    double seconds = 0;
    QImage image;
};
using WaveformPeaks = std::vector<float>;
using Filmstrip = std::vector<FilmstripFrame>;

enum class VisualJobKind { filmstrip, image, waveform };

// A running build job: cancellable, and awaitable by whoever asked for it.
class VisualJob {
public:
    VisualJob();
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // Whether the job has ended (its result installed or dropped) within the time. The ending runs
    // on the main thread, so a caller there keeps its event loop turning instead.
    bool waitFor(double seconds) const;
    bool hasEnded() const { return waitFor(0); }

private:
    friend class SequenceVisualCache;
    std::atomic<bool> cancelled_{false};
    std::promise<void> finished_;
    std::shared_future<void> done_;
};
using VisualJobHandle = std::shared_ptr<VisualJob>;

// The running jobs by kind and asset, and each asset's generation (a late result of an older
// generation is dropped).
struct VisualJobLedger {
    std::map<std::string, uint64_t> generationByAsset;
    std::map<VisualJobKind, std::map<std::string, VisualJobHandle>> jobs;

    uint64_t generation(const std::string& asset) const;
    void registerJob(VisualJobHandle handle, VisualJobKind kind, const std::string& asset);
    void finish(VisualJobKind kind, const std::string& asset);
    VisualJobHandle job(VisualJobKind kind, const std::string& asset) const;
    void invalidate(const std::string& asset);
    void cancelAll();
};

class SequenceVisualCache : public std::enable_shared_from_this<SequenceVisualCache> {
public:
    static constexpr int64_t kWaveformBudget = 33'554'432;
    static constexpr int64_t kFilmstripBudget = 250'675'200;
    static constexpr int64_t kStillBudget = 14'745'600;

    // `reads` opens media for filmstrips (none: videos get no filmstrip). Pictures go to
    // `diskFolder` (none: the editor's "SequenceVisuals" cache folder).
    static std::shared_ptr<SequenceVisualCache> make(std::shared_ptr<const MediaReadBackend> reads,
                                                     std::optional<std::filesystem::path> diskFolder = std::nullopt);
    // The session's cache, made with the session's media readers on first use and kept while the
    // session lives.
    static std::shared_ptr<SequenceVisualCache> of(EditorSession& session);

    // Lookups while drawing. A miss of an entry dropped for space starts its rebuild once.
    const WaveformPeaks* waveform(const std::string& assetId);
    const Filmstrip* filmstrip(const std::string& assetId);
    const QImage* still(const std::string& assetId);

    // Requests: start the job of an asset whose picture is neither resident nor being built.
    std::vector<VisualJobHandle> visualCacheRequests(const LibraryAsset& asset);
    VisualJobHandle filmstripRequest(const LibraryAsset& asset);
    VisualJobHandle stillRequest(const LibraryAsset& asset);
    // The requests an asset's kind asks for, made once per asset and generation: the timeline asks
    // for what it shows the first time it shows it. A new render revision of the asset (its file was
    // relinked or replaced) forgets what was made from the old file first.
    void prepare(const LibraryAsset& asset, int64_t renderRevision = 0);

    // Forgets one asset (its file was relinked or replaced); running jobs are cancelled.
    void invalidate(const std::string& assetId);
    // Cancels every job, empties every store and redraws the view.
    void purge();

    // The view that is redrawn when a picture arrives.
    void setTimelineView(QWidget* view) { timelineView_ = view; }
    QWidget* timelineView() const { return timelineView_; }
    // The assets on screen: never dropped for space.
    void setRetained(const std::set<std::string>& assetIds);

    const VisualJobLedger& ledger() const { return jobs_; }
    BoundedDerivativeStore<WaveformPeaks>& waveformStore() { return waveforms_; }
    BoundedDerivativeStore<Filmstrip>& filmstripStore() { return filmstrips_; }
    BoundedDerivativeStore<QImage>& stillStore() { return stills_; }

    // Frame times of a filmstrip: every 1 s below 10 s, else every 2 s, at most 240 frames.
    static std::vector<double> filmstripFrameTimes(double durationSeconds);

private:
    struct PrivateTag {};

public:
    SequenceVisualCache(PrivateTag, std::shared_ptr<const MediaReadBackend> reads,
                        std::optional<std::filesystem::path> diskFolder);
    ~SequenceVisualCache();

private:
    VisualJobHandle startJob(VisualJobKind kind, const std::string& asset, const std::filesystem::path& url);
    void install(VisualJobKind kind, const std::string& asset, uint64_t generation, bool cancelled,
                 std::optional<WaveformPeaks> peaks, std::optional<Filmstrip> frames, std::optional<QImage> image);
    void publishPartial(const std::string& asset, uint64_t generation, Filmstrip frames);
    // The frames of a video at the filmstrip's times, at most 120 x 68 pixels, upright; `publish`
    // gets the frames so far after every 50th.
    static Filmstrip generateFilmstrip(const std::filesystem::path& url, const std::shared_ptr<const MediaReadBackend>& reads,
                                       const VisualJob& job, const std::function<void(Filmstrip)>& publish);
    std::set<std::string> assetsWithJobs(VisualJobKind kind) const;
    void redraw();

    std::shared_ptr<const MediaReadBackend> reads_;
    std::optional<std::filesystem::path> diskFolder_;
    VisualJobLedger jobs_;
    BoundedDerivativeStore<WaveformPeaks> waveforms_;
    BoundedDerivativeStore<Filmstrip> filmstrips_;
    BoundedDerivativeStore<QImage> stills_;
    std::map<std::string, uint64_t> preparedGeneration_;
    std::map<std::string, int64_t> seenRenderRevision_;
    QPointer<QWidget> timelineView_;
};

}  // namespace klavora::editor
