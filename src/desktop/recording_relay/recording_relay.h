#pragma once
// Manual recording requests to the computer-use helper's recorder, which travel as one line to the
// agent sidecar and come back as a reply line; the recording status the helper reports (the active
// and the last recording), its publication, the clean-up when the sidecar goes away, and the
// remembered take folders. One object per application.

#include "src/desktop/recording_takes/take_use.h"
#include "src/desktop/recording_takes/takes.h"
#include "src/host/dispatch/host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace klavora::recording_relay {

using Json = nlohmann::ordered_json;
using recording_takes::RememberedFolders;

inline constexpr const char* kRecordingEvent = "computer-use:recording";
inline constexpr const char* kDisconnected = "Computer Use disconnected. Try again in a moment.";

// What the relay reaches of the rest of the application. Empty members are skipped.
struct RelayServices {
    // Hands one line to the sidecar; throws when it is not running.
    std::function<void(std::string line)> send;
    // The Computer Use preferences and the enterprise-privacy answer; blocking, throws AppError.
    std::function<std::pair<Json, bool>()> preferences_and_privacy;
    // The recent takes changed (the active or last recording moved), with the active recording.
    std::function<void(dispatch::Host& app, const std::optional<std::string>& active_id)> recent_changed;
    // A finished take to offer for preview.
    std::function<void(dispatch::Host& app, const std::string& recording_id)> offer_preview;
    // The activity menu's problem note and manual-recording item.
    std::function<void(const std::string& problem)> note_problem;
    std::function<void(const Json& status)> set_manual_recording;
    // Shows the Record panel again.
    std::function<void(dispatch::Host& app)> reveal_panel;
    // The folder of manual recordings.
    std::function<std::optional<recording_takes::stdfs::path>()> recordings_root = recording_takes::manual_recordings_root;
    std::chrono::milliseconds long_wait{40000};
    std::chrono::milliseconds short_wait{15000};
};

// A recorder's answer: a value, or an error text.
struct Outcome {
    bool ok = true;
    Json value;
    std::string error;
};

class RecordingRelay {
public:
    explicit RecordingRelay(RelayServices services);

    // Sends the operation to the recorder and waits for its answer; throws AppError with the
    // message for the user. Blocking: run it on the blocking pool.
    Json relay(const std::string& operation, const Json& args);
    // Completes the request waiting under `request_id`; unknown ids change nothing.
    void complete(const std::string& request_id, Outcome outcome);

    // {active, last}, both null before the first publication.
    Json status() const;
    void publish(dispatch::Host& app, Json status);
    // The sidecar's output closed: waiting requests fail, an active recording becomes interrupted.
    void disconnected(dispatch::Host& app);

    RememberedFolders folders() const;
    void remember_folders(const Json& status);

    // The Record panel is hidden while the user chooses a region.
    void set_panel_awaits_region(bool awaits) { panel_awaits_region_.store(awaits); }
    bool take_panel_awaits_region() { return panel_awaits_region_.exchange(false); }

    // The user asked to discard or restart (the recording's id, else the active one's).
    void discard_requested(const Json& args);
    bool discard_was_requested(const std::string& id) const;

    std::size_t waiting() const;

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Outcome> outcome;
    };
    std::optional<std::string> take_to_preview(const Json& previous, const Json& next);

    RelayServices services_;
    mutable std::mutex waiters_mutex_;
    std::map<std::string, std::shared_ptr<Waiter>> waiters_;
    mutable std::mutex status_mutex_;
    std::optional<Json> status_;
    mutable std::mutex folders_mutex_;
    RememberedFolders folders_;
    std::mutex preview_mutex_;
    recording_takes::IdList pending_preview_, previewed_;
    mutable std::mutex discard_mutex_;
    recording_takes::IdList discard_requests_;
    std::atomic<bool> panel_awaits_region_{false};
};

}  // namespace klavora::recording_relay
