#pragma once
// A player stand-in that records what the session asked of it, in order, and keeps isPlaying as a
// player would.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <string>
#include <vector>

namespace klavora::editor::test_support {

class RecordingPlaybackEngine : public PlaybackEngine {
public:
    explicit RecordingPlaybackEngine(EditorSession& session) : session_(session) {}

    std::vector<std::string> calls;
    std::vector<std::pair<int64_t, SeekStyle>> seeks;
    std::vector<int64_t> previews;
    std::vector<std::string> forgotten;

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

    void pause() override {
        calls.push_back("pause");
        session_.isPlaying.set(false);
    }
    void play() override {
        calls.push_back("play");
        session_.isPlaying.set(true);
    }
    void resume() override {
        calls.push_back("resume");
        session_.isPlaying.set(true);
    }
    void togglePlayPause() override {
        calls.push_back("toggle");
        session_.isPlaying.set(!session_.isPlaying());
    }
    void stop() override {
        calls.push_back("stop");
        session_.isPlaying.set(false);
    }
    void seek(int64_t frame, SeekStyle style) override {
        calls.push_back("seek");
        seeks.emplace_back(frame, style);
    }
    void previewTimelineFrame(int64_t frame) override {
        calls.push_back("preview");
        previews.push_back(frame);
    }
    void makeVideoComposition() override { calls.push_back("videoComposition"); }
    void rebuild() override { calls.push_back("rebuild"); }
    void forgetComposition(const std::string& timelineId) override { forgotten.push_back(timelineId); }

private:
    EditorSession& session_;
};

} // namespace klavora::editor::test_support
