#pragma once
// Native microphone capture for the window that holds the dictation lease: a capture thread per
// capture opens the default input, turns its audio into 16 kHz 16-bit mono and sends 40 ms frames
// as "dictation://audio-frame" events; stopping answers the audio still in flight (the tail).

#include "platform/audioinput/audio_input.h"
#include "src/host/dispatch/host.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace klavora::dictation {

// Where the capture thread hands over the tail: once sent, or closed when the thread ends without.
class TailSlot {
public:
    void send(std::optional<std::string> tail);
    void close();
    // The tail when it was sent within `limit`; nothing on a time-out or a close.
    std::optional<std::optional<std::string>> wait(std::chrono::milliseconds limit);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool sent_ = false, closed_ = false;
    std::optional<std::string> tail_;
};

struct NativeAudioSession {
    std::shared_ptr<TailSlot> tail;
    std::string capture_id;
    std::string window_label;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<std::atomic<bool>> finished;  // set as the capture thread returns
    std::optional<std::thread> capture_thread;
};

struct StopOutcome {
    std::optional<std::string> tail;
    bool completed = false;
};

// Starts the capture thread of a new session and waits up to a second for the input to open.
// Throws AppError with the user-facing message.
NativeAudioSession start_native_audio_session(dispatch::Host& app, std::shared_ptr<platform::audioinput::AudioInput> input,
                                              const std::string& capture_id, const std::string& recording_id,
                                              const std::string& window_label);
// Asks the thread to stop and waits up to a second for the tail; a thread that does not finish
// is joined in the background.
StopOutcome stop_native_audio_session(NativeAudioSession& session);

}  // namespace klavora::dictation
