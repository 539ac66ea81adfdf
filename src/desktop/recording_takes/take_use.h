#pragma once
// What keeps work on takes apart and tells the user interface about it: the registered save and
// compose works with their progress, export binding and cancel mark; the readings and deletion
// claims of each take; the bounded lists of recording ids; and how an export poll's answer is read
// and the next poll chosen. All of it lives for the process only.

#include "src/desktop/recording_takes/takes.h"
#include "src/host/dispatch/events.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::recording_takes {

struct Work {
    std::string recording_id;
    std::string work_id;
    std::optional<Json> export_request;
    std::optional<std::uint8_t> percent;
    bool is_save = true;
    bool cancelling = false;
};

struct WorkChange {
    enum class Kind { Started, Progress, Finished, Cancelled, Failed } kind = Kind::Started;
    std::uint8_t percent = 0;
    std::string message;
    static WorkChange progress(std::uint8_t p) { return {Kind::Progress, p, {}}; }
    static WorkChange failed(std::string m) { return {Kind::Failed, 0, std::move(m)}; }
};

inline constexpr const char* kWorkEvent = "computer-use:recording-work";
inline constexpr const char* kSaveGone = "That save is no longer running.";
inline constexpr const char* kMissingFolder = "That recording's folder is missing.";
inline constexpr const char* kNoRecordingId = "recordingId must name a recording.";

// Ids, oldest first, each once, at most 16.
using IdList = std::deque<std::string>;
void remember_take(IdList& list, const std::string& id);
void forget_take(IdList& list, const std::string& id);
bool holds_take(const IdList& list, const std::string& id);

// The user already chose to keep or throw away this recording of the status.
bool kept_or_discarded(const Json& recording);
// The status without its last recording when that is `id`.
std::optional<Json> status_without_last(const Json& status, const std::string& id);

// The optional recordingId of command arguments: absent or null is none; a non-empty text is the
// id; anything else throws "recordingId must name a recording.".
std::optional<std::string> requested_recording(const Json& args);
std::string wanted_recording(const Json& args);

// An export poll's outcome and the next step of the poll loop.
struct Answer {
    enum class Kind { Reply, Refusal, Passing } kind = Kind::Passing;
    Json reply;
    std::string message;
};
struct PollState {
    std::optional<std::chrono::steady_clock::time_point> first_failure;
    std::uint32_t failures = 0;
};
struct Step {
    enum class Kind { Wait, Done, Fail } kind = Kind::Fail;
    std::chrono::milliseconds wait{0};
    Json reply;
    std::string message;
};
Answer classify_answer(bool success, std::string_view out, std::string_view err);
Step after_ask(const Answer& answer, PollState& state, std::chrono::steady_clock::time_point now);

class TakeUses;

// A live reading of a take (work that needs its files); ends when dropped.
class TakeReading {
public:
    TakeReading(TakeUses& uses, std::string id) : uses_(&uses), id_(std::move(id)) {}
    TakeReading(TakeReading&& other) noexcept : uses_(std::exchange(other.uses_, nullptr)), id_(std::move(other.id_)) {}
    TakeReading& operator=(TakeReading&&) = delete;
    ~TakeReading();

private:
    TakeUses* uses_;
    std::string id_;
};

// The claim of a take that is being moved to the Trash; ends when dropped.
class TakeDeleting {
public:
    TakeDeleting(TakeUses& uses, std::string id) : uses_(&uses), id_(std::move(id)) {}
    TakeDeleting(TakeDeleting&& other) noexcept : uses_(std::exchange(other.uses_, nullptr)), id_(std::move(other.id_)) {}
    TakeDeleting& operator=(TakeDeleting&&) = delete;
    ~TakeDeleting();

private:
    TakeUses* uses_;
    std::string id_;
};

class TakeUses {
public:
    // Throw AppError with the refusal.
    TakeReading read_take(const std::string& id);
    TakeDeleting delete_claim(const std::string& id);
    bool in_use(const std::string& id) const;

private:
    friend class TakeReading;
    friend class TakeDeleting;
    struct Use {
        std::uint64_t readers = 0;
        bool deleting = false;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Use> uses_;
};

// The registered works, with the notes that report their changes.
class WorkRegistry {
public:
    // Told of every noted change (the activity menu).
    using Listener = std::function<void(const std::string& recording_id, bool is_save, const WorkChange& change)>;
    explicit WorkRegistry(Listener listener = {}) : listener_(std::move(listener)) {}

    // Registers, updates or ends the take's work of that kind and reports the change to the
    // recording preview window; answers the work id (empty when none is registered).
    std::string note(dispatch::EventSink& events, const std::string& recording_id, bool is_save, const WorkChange& change);
    std::vector<Work> work_on(const std::string& recording_id) const;
    // The save's cancel mark; throws kSaveGone when the save is not registered.
    bool bind_export(const std::string& recording_id, const std::string& work_id, const Json& export_request);
    // Marks the save as cancelling and answers its export request, if bound; throws kSaveGone.
    std::optional<Json> request_cancellation(const std::string& recording_id, const std::string& work_id);
    void clear_cancellation(const std::string& work_id);
    bool cancelling(const std::string& recording_id, const std::string& work_id) const;

private:
    Listener listener_;
    mutable std::mutex mutex_;
    std::vector<Work> works_;
};

}  // namespace klavora::recording_takes
