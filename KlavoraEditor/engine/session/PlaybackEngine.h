#pragma once
// What the session asks of its player: pause, play and seek, re-apply the current item's video
// composition, compose the active timeline anew, and forget a timeline's cached composition.
// Main thread only.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace klavora::editor {

// How a seek moves the player.
enum class SeekStyle { precise, interactive, stepForward, stepBackward };

// What a play/pause request asks for.
enum class PlaybackStateChange { toggle, play, pause, resume };

class PlaybackEngine {
public:
    virtual ~PlaybackEngine() = default;

    virtual void pause() = 0;
    virtual void play() = 0;    // from the play start frame
    virtual void resume() = 0;  // on from where the player stands
    virtual void togglePlayPause() = 0;
    virtual void stop() = 0;
    virtual void seek(int64_t frame, SeekStyle style) = 0;
    // Shows a timeline frame without moving the playhead.
    virtual void previewTimelineFrame(int64_t frame) = 0;
    // Re-applies a fresh video composition and audio mix to the current item.
    virtual void makeVideoComposition() = 0;
    // Starts composing the active timeline; a newer call supersedes one in flight.
    virtual void rebuild() = 0;
    virtual void forgetComposition(const std::string& timelineId) = 0;
    // Before a voiceover records over the timeline: stands the player exactly on `startFrame` of an
    // up-to-date item of the active timeline, then calls `done` (with the refusal, or nothing) on the
    // main thread. The plain form only seeks.
    virtual void prepareTimelineForRecording(int64_t startFrame, std::function<void(std::exception_ptr)> done) {
        seek(startFrame, SeekStyle::precise);
        done(nullptr);
    }
};

} // namespace klavora::editor
