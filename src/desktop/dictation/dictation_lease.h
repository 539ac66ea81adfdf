#pragma once
// Which window, and which dictation recording in it, may use the microphone. Windows claim the
// lease before they record, hand it over through a request-and-release exchange, release it when
// they finish and lose it when their window goes; a hard boundary (account or privacy change)
// takes it away and outdates every claim prepared before it.

#include "platform/audioinput/audio_input.h"
#include "src/desktop/dictation/capture.h"
#include "src/host/dispatch/command.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::dictation {

using Json = dispatch::Json;

struct Owner {
    std::string recording_id;
    std::string window_label;
    bool operator==(const Owner&) const = default;
    Json json() const;
};

enum class ClaimResult { Granted, HandoffRequired, HandoffRequested, Busy, Revoked };
std::string_view name(ClaimResult result);

class DictationLease {
public:
    using Clock = std::chrono::steady_clock;
    explicit DictationLease(std::shared_ptr<platform::audioinput::AudioInput> input,
                            std::function<Clock::time_point()> now = &Clock::now);
    ~DictationLease();

    // `invoking` is the label of the calling window. Throw AppError with the user-facing message.
    ClaimResult claim(dispatch::Host& app, const std::string& invoking, const Owner& candidate, bool allow_handoff,
                      std::uint64_t boundary_epoch);
    void release(dispatch::Host& app, const std::string& invoking, const Owner& owner);
    void stop_active(dispatch::Host& app, const std::string& invoking, const std::string& reason);
    std::uint64_t boundary_epoch() const;

    // Native capture for the holder's window: the answer's `sampleRate`, and the tail on stop.
    Json audio_start(dispatch::Host& app, const std::string& invoking, const std::string& capture_id,
                     const std::string& recording_id);
    Json audio_stop(const std::string& invoking, const std::string& capture_id);

    // Ends exactly that hold; the released owner, if it was the holder.
    std::optional<Owner> release_with_native_stop(const Owner& owner);
    // Ends whatever the window holds or waits for; the released owner, if it held the lease.
    std::optional<Owner> release_window(const std::string& label);

private:
    struct Pending {
        Owner owner;
        Clock::time_point since;
    };
    // Stops the window's running capture, if any, and drops its tail.
    void stop_native_audio_for_window(const std::string& label);
    std::optional<std::string> capture_of(const std::string& label);

    std::shared_ptr<platform::audioinput::AudioInput> input_;
    std::function<Clock::time_point()> now_;
    // Lock order: the lease state, then the capture slot.
    mutable std::mutex mutex_;
    std::optional<Owner> owner_;
    std::optional<Pending> pending_;
    std::uint64_t epoch_ = 0;
    std::mutex capture_mutex_;
    std::optional<NativeAudioSession> capture_;
};

// A window was destroyed: its hold ends and "dictation://released" announces it.
void release_destroyed_window(dispatch::Host& app, const std::string& label);

// `dictation_claim`, `dictation_release`, `dictation_stop_active`, `dictation_boundary_epoch`,
// `dictation_audio_start`, `dictation_audio_stop`.
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::dictation
