#pragma once
// The viewer's player: one item (a composed timeline or a library movie) played on a real clock.
// A render thread draws the frame the clock stands on through the compositor whenever it changes and
// hands it to the frame sink (the viewer; none when headless); an audio thread keeps the sound output
// a little ahead of the clock while playing forward at normal speed. Seeks are frame-exact: the
// target frame is drawn before the seek completes. Control calls and every callback the player posts
// belong to the main thread; frames reach the sink on the render thread.

#include "platform/media/audio_mix.h"
#include "platform/media/audio_output.h"
#include "platform/media/composition.h"
#include "platform/media/video_composition.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace klavora::editor {

struct PlayerItem {
    std::shared_ptr<const platform::media::Composition> composition;
    std::shared_ptr<const platform::media::VideoComposition> videoComposition;
    std::shared_ptr<const platform::media::AudioMix> audioMix;
    bool canPlayReverse = true;
    bool canPlayFastReverse = true;

    double duration() const;
    // The frame period of the video composition (1/30 s without one).
    platform::media::MediaTime frameDuration() const;
    // A library movie shown as it is: its first video and audio tracks over their whole length.
    static std::shared_ptr<PlayerItem> forAsset(const platform::media::Asset& asset);
};

// What the player draws and plays with; handed in by the program.
struct PlayerBackend {
    std::shared_ptr<platform::media::FrameSource> frames;
    std::shared_ptr<platform::media::AudioSampleSource> sound;
    std::shared_ptr<platform::media::VideoCompositor> compositor;
    std::shared_ptr<platform::media::AudioSink> audioOut;  // null: silent
    // Runs work on the main thread.
    std::function<void(std::function<void()>)> postToMain;
};

class Player {
public:
    using FrameSink = std::function<void(std::shared_ptr<const platform::media::VideoFrame>, double seconds)>;

    explicit Player(PlayerBackend backend);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    void replaceItem(std::shared_ptr<PlayerItem> item);
    // The same media with a new look and sound (a fresh video composition and audio mix): the clock
    // stays where it is and the current frame is drawn again.
    void refreshItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const;
    double rate() const;
    void setRate(double rate);
    void pause() { setRate(0); }
    // Seconds on the item's timeline.
    double currentTime() const;
    // Moves to `seconds` at once; `completion` runs on the main thread with true when the frame there
    // has been drawn, false when a later seek or cancelPendingSeeks superseded it.
    void seek(double seconds, std::function<void(bool finished)> completion = {});
    void cancelPendingSeeks();
    // Playing forward stops at `forward` (and backward at `reverse`); negative means the item's ends.
    void setPlaybackEndTimes(double forward, double reverse);
    // Called on the main thread every `interval` seconds of item time while playing.
    void setPeriodicObserver(double interval, std::function<void(double seconds)> observer);
    void removePeriodicObserver();
    // Called on the main thread when playback reaches an end of the current item.
    void setEndObserver(std::function<void(std::shared_ptr<PlayerItem>)> observer);
    void setFrameSink(FrameSink sink);

    std::int64_t framesDrawn() const { return framesDrawn_.load(); }
    std::shared_ptr<const platform::media::VideoFrame> lastFrame() const;

private:
    double clockLocked(std::chrono::steady_clock::time_point now) const;
    void anchorLocked(double seconds, double rate);
    void renderLoop();
    void audioLoop();
    void draw(const std::shared_ptr<PlayerItem>& item, double seconds);
    void post(std::function<void()> work);

    PlayerBackend backend_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable audioWake_;
    std::shared_ptr<PlayerItem> item_;
    double anchorSeconds_ = 0;
    std::chrono::steady_clock::time_point anchorClock_ = std::chrono::steady_clock::now();
    double rate_ = 0;
    double forwardEnd_ = -1;
    double reverseEnd_ = -1;
    bool seekPending_ = false;
    double seekTarget_ = 0;
    std::uint64_t seekGeneration_ = 0;
    std::function<void(bool)> seekCompletion_;
    double periodicInterval_ = 0;
    std::function<void(double)> periodicObserver_;
    std::int64_t lastPeriodicTick_ = -1;
    std::function<void(std::shared_ptr<PlayerItem>)> endObserver_;
    FrameSink frameSink_;
    std::int64_t lastDrawnFrame_ = -1;
    std::uint64_t audioEpoch_ = 0;  // raised by every jump of the clock
    std::shared_ptr<const platform::media::VideoFrame> lastFrame_;
    std::atomic<std::int64_t> framesDrawn_{0};
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    bool stopping_ = false;
    std::thread renderThread_;
    std::thread audioThread_;
};

}  // namespace klavora::editor
