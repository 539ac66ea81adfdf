#pragma once
// The editor's playback: plays the session's active timeline (composed through the timeline composer
// and drawn by the frame compositor) or a library movie, keeps the session's playhead following the
// clock, loops inside the session's loop range, shuttles at 1x, 2x and 4x both ways, pauses at the
// end, seeks frame-exactly (interactive seeks through a queue of one in flight and one waiting), and
// rebuilds the timeline's composition with a cache keyed by what the composition depends on.
// Main thread only; the session owns it (EditorSession::setPlaybackEngine) and outlives it.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/audio/ScrubAudioService.h"
#include "KlavoraEditor/engine/composer/ComposedTimeline.h"
#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "KlavoraEditor/engine/playback/FrameSampling.h"
#include "KlavoraEditor/engine/playback/InteractiveSeekQueue.h"
#include "KlavoraEditor/engine/playback/Player.h"
#include "KlavoraEditor/engine/session/PlaybackEngine.h"
#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace klavora::editor {

class EditorSession;
class EditingSession;

// Everything a composition depends on besides the timeline's own content.
struct CompositionInputs {
    std::vector<Timeline> involved;  // the active timeline, then every timeline it nests (breadth first)
    std::map<std::string, std::string> mediaURLs;
    std::map<std::string, platform::media::Size> assetSizes;
    std::set<std::string> missingMediaRefs;
    bool operator==(const CompositionInputs&) const = default;
};

// What playback is built on: the player's backend and the composer's services, handed in by the program.
struct PlaybackBackend {
    PlayerBackend player;
    std::shared_ptr<ComposerServices> composer;
    std::shared_ptr<platform::media::AssetLoader> assets;  // opens library movies for media tabs
    // Scrub sound while the playhead is dragged, skimmed or stepped; no sinks: silent scrubbing.
    ScrubOutput::SinkFactory scrubSinks;
    std::function<std::shared_ptr<platform::media::AudioSampleSource>()> scrubSound;  // a fresh decoder each call
};

class PlaybackService : public PlaybackEngine {
public:
    PlaybackService(EditorSession& session, PlaybackBackend backend);
    ~PlaybackService() override;
    PlaybackService(const PlaybackService&) = delete;
    PlaybackService& operator=(const PlaybackService&) = delete;

    // ---- PlaybackEngine
    void pause() override;
    void play() override;
    void resume() override;
    void togglePlayPause() override { togglePlayback(); }
    void stop() override;
    void seek(int64_t frame, SeekStyle style) override;
    void previewTimelineFrame(int64_t frame) override { skimTimeline(frame); }
    void makeVideoComposition() override { refreshComposition(); }
    void rebuild() override;
    void forgetComposition(const std::string& timelineId) override { compositionCache_.erase(timelineId); }
    // Waits (50 ms polls, about 10 s) for the entry timeline's current item, seeks it frame-exactly
    // to `startFrame` and waits (about 5 s) for the seek; refuses with the voiceover's sentences.
    void prepareTimelineForRecording(int64_t startFrame, std::function<void(std::exception_ptr)> done) override;

    // ---- Transport
    void togglePlayback();
    void shuttle(int direction);
    void syncPlayerState();
    int64_t startFrameForPlay();
    void setPlayheadFrame(int64_t frame);
    void teardown();

    // ---- What plays
    void showPreviewTab();
    void replaceItem(std::shared_ptr<PlayerItem> item);

    // ---- Seeking
    void exactSeek(int64_t frame);
    void cancelInteractiveSeeks();
    void skimTimeline(int64_t frame);

    // ---- Composition
    void refreshComposition();
    CompositionInputs gatherInputs() const;
    void pruneCompositionCache();

    // ---- Frame sampling for the colour tools: one frame of the current item (at `frame` of the
    // active timeline, or where the player stands) drawn and measured; nothing without an item or
    // a picture. The histograms measure the frame scaled to fit 320 x 180.
    std::optional<double> sampleKeyHue(int64_t frame, bool useCurrentTime, double x, double y);
    std::optional<std::vector<float>> hueHistogram(int64_t frame, bool useCurrentTime, int bins);
    std::optional<FrameSampling::ToneHistograms> toneHistograms(int64_t frame, bool useCurrentTime, int bins);

    Player& player() { return *player_; }
    double playbackRate() const { return playbackRate_; }
    int64_t rebuildGeneration() const { return rebuildGeneration_; }
    bool rebuildInFlight() const { return rebuildPending_; }
    bool hasCachedComposition(const std::string& timelineId) const { return compositionCache_.count(timelineId) > 0; }
    const InteractiveSeekQueue& interactiveSeeks() const { return interactiveSeeks_; }
    std::optional<std::pair<std::string, int64_t>> timelineItem() const { return voiceoverTimelineItem_; }
    // The scrub sound service; none without scrub sinks.
    ScrubAudioService* scrubAudio() const { return scrub_.get(); }

    // Shuttle rates: 1, 2, 4, staying at 4.
    static double nextShuttleRate(double rate);

private:
    int64_t fps() const;
    int64_t playhead() const;
    bool restartLoopIfNeeded();
    void finishLoopSeek(std::uint64_t generation, std::weak_ptr<PlayerItem> item, std::string tabId, int64_t lower,
                        int64_t upper, int64_t target, double rate, bool finished);
    void handlePeriodicTime(double seconds);
    void handleItemEnd(const std::shared_ptr<PlayerItem>& item);
    void enqueueInteractive(double seconds);
    void pumpInteractiveSeeks();
    void applyComposition(const std::string& timelineId, std::shared_ptr<const ComposedTimeline> composed);
    void stopRebuildWorker();
    double frameSeconds(int64_t frame) const;
    struct RecordingPreparation;
    void checkRecordingReadiness(std::shared_ptr<RecordingPreparation> preparation);
    void checkRecordingSeek(std::shared_ptr<RecordingPreparation> preparation);
    bool recordingIdentityHolds(const RecordingPreparation& preparation) const;
    std::shared_ptr<const platform::media::VideoFrame> grabFrame(int64_t frame, bool useCurrentTime);

    EditorSession& session_;
    PlaybackBackend backend_;
    std::unique_ptr<Player> player_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t loopSeekGeneration_ = 0;
    bool loopSeekPending_ = false;
    double playbackRate_ = 1.0;
    int64_t rebuildGeneration_ = 0;
    std::thread rebuildWorker_;
    std::shared_ptr<std::atomic<bool>> rebuildCancel_;
    bool rebuildPending_ = false;
    std::optional<std::pair<std::string, int64_t>> voiceoverTimelineItem_;
    std::vector<LaneMapping> trackMappings_;
    std::unordered_map<std::string, platform::media::Size> clipNaturalSizes_;
    std::unordered_map<std::string, platform::media::AffineTransform> clipTransforms_;
    std::shared_ptr<std::vector<Timeline>> resolveSnapshot_ = std::make_shared<std::vector<Timeline>>();
    platform::media::MediaTime compositionDuration_ = platform::media::MediaTime::zero();
    InteractiveSeekQueue interactiveSeeks_;
    std::optional<int64_t> lastTimelineSkimFrame_;
    std::map<std::string, std::pair<CompositionInputs, std::shared_ptr<const ComposedTimeline>>> compositionCache_;
    std::unique_ptr<ScrubAudioService> scrub_;
};

}  // namespace klavora::editor
