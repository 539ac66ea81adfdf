#pragma once
// An editing session for tests: counts playback hooks, runs scheduled work on demand, and comes
// with an undo manager.

#include "KlavoraEditor/core/model/EditingSession.h"

#include "platform/foundation/undo_manager.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace klavora::editor::test_support {

class TestSession : public EditingSession {
public:
    TestSession() : undo(std::make_shared<platform::foundation::UndoManager>()) { undoManager = undo; }

    void makeVideoComposition() override { ++videoCompositions; }
    void refreshPlayback(bool) override { ++playbackRefreshes; }
    void schedulePlaybackRebuild(double delay) override { scheduledRebuilds.push_back(delay); }
    void beep() override { ++beeps; }
    void runOnMainThreadAfter(double delay, std::function<void()> work) override {
        scheduled.emplace_back(delay, std::move(work));
    }

    // Runs everything scheduled so far, in order.
    void runScheduled() {
        auto due = std::move(scheduled);
        scheduled.clear();
        for (auto& [delay, work] : due) work();
    }

    void resetCounters() {
        videoCompositions = 0;
        playbackRefreshes = 0;
        scheduledRebuilds.clear();
    }

    Clip& clip(std::size_t track, std::size_t index) { return activeTimeline().tracks[track].clips[index]; }
    const Clip* byId(const std::string& id) const { return findClip(id); }

    std::shared_ptr<platform::foundation::UndoManager> undo;
    int videoCompositions = 0;
    int playbackRefreshes = 0;
    int beeps = 0;
    std::vector<double> scheduledRebuilds;
    std::vector<std::pair<double, std::function<void()>>> scheduled;
};

inline Clip makeClip(const std::string& id, int64_t start, int64_t duration, MediaKind kind = MediaKind::video) {
    Clip clip;
    clip.id = id;
    clip.mediaRef = "media-" + id;
    clip.mediaType = kind;
    clip.sourceClipType = kind;
    clip.startFrame = start;
    clip.durationFrames = duration;
    return clip;
}

inline Track makeTrack(const std::string& id, MediaKind kind, std::vector<Clip> clips) {
    Track track;
    track.id = id;
    track.type = kind;
    track.clips = std::move(clips);
    track.displayHeight = Track::defaultDisplayHeight(kind);
    return track;
}

inline Timeline makeTimeline(const std::string& id, std::vector<Track> tracks) {
    Timeline timeline;
    timeline.id = id;
    timeline.tracks = std::move(tracks);
    return timeline;
}

} // namespace klavora::editor::test_support
