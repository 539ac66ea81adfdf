#pragma once
// The session's player over the timeline composer: every rebuild composes the active timeline on a
// worker thread and installs the result as the current item on the main thread, unless a newer
// rebuild superseded it; a re-applied video composition rebuilds the audio mix and the frame
// instructions of the current item from the session's timeline without composing again. It keeps
// the composed timelines by timeline id and reports the media that could not be used.

#include "KlavoraEditor/engine/composer/ComposedTimeline.h"
#include "KlavoraEditor/engine/composer/ComposerServices.h"
#include "KlavoraEditor/engine/session/PlaybackEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace klavora::editor {

class EditorSession;

class ComposerPlaybackEngine : public PlaybackEngine {
public:
    // The session owns the engine (EditorSession::setPlaybackEngine) and outlives it.
    ComposerPlaybackEngine(EditorSession& session, std::shared_ptr<ComposerServices> services);
    ~ComposerPlaybackEngine() override;
    ComposerPlaybackEngine(const ComposerPlaybackEngine&) = delete;
    ComposerPlaybackEngine& operator=(const ComposerPlaybackEngine&) = delete;

    void pause() override;
    void play() override;
    void resume() override;
    void togglePlayPause() override;
    void stop() override;
    void seek(int64_t frame, SeekStyle style) override;
    void previewTimelineFrame(int64_t frame) override;
    void makeVideoComposition() override;
    void rebuild() override;
    void forgetComposition(const std::string& timelineId) override;

    struct Item {
        std::string timelineId;
        std::shared_ptr<const ComposedTimeline> composed;
    };
    const std::optional<Item>& currentItem() const { return current_; }
    bool hasCachedComposition(const std::string& timelineId) const { return cache_.count(timelineId) > 0; }
    // Why the last build failed (an invalid timeline), none after a success.
    const std::optional<std::string>& lastBuildError() const { return lastBuildError_; }
    int64_t position() const { return position_; }
    std::optional<int64_t> shownFrame() const { return shownFrame_; }
    int64_t playStartFrame() const { return playStart_; }
    // Builds started and builds installed; a superseded build is started but never installed.
    int64_t buildsStarted() const { return buildsStarted_; }
    int64_t buildsInstalled() const { return buildsInstalled_; }

private:
    struct Alive {};
    void install(int64_t generation, std::string timelineId, std::shared_ptr<const ComposedTimeline> composed,
                 std::optional<std::string> error);
    void stopWorker();

    EditorSession& session_;
    std::shared_ptr<ComposerServices> services_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    std::thread worker_;
    std::shared_ptr<std::atomic<bool>> cancel_;
    int64_t generation_ = 0;
    std::optional<Item> current_;
    std::map<std::string, std::shared_ptr<const ComposedTimeline>> cache_;
    std::optional<std::string> lastBuildError_;
    int64_t position_ = 0;
    int64_t playStart_ = 0;
    std::optional<int64_t> shownFrame_;
    int64_t buildsStarted_ = 0;
    int64_t buildsInstalled_ = 0;
};

} // namespace klavora::editor
