#include "src/desktop/recording_relay/recording_relay.h"

#include "src/base/uuid/uuid.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <algorithm>
#include <array>

namespace klavora::recording_relay {
namespace {

constexpr std::string_view kLogTarget = "klavora::recording_relay";
constexpr std::size_t kFolderLimit = 256;
constexpr std::array<std::string_view, 11> kWithPreferences = {
    "start", "meter", "inputs", "targets", "devices", "restart", "mic_mode", "focus_window", "select_region", "video_effects",
    "camera_preview"};

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> id_of(const Json& status, std::string_view which) {
    const Json* recording = member(status, which);
    const Json* id = recording ? member(*recording, "recordingId") : nullptr;
    if (!id || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

Json value_or_null(const Json& status, std::string_view key) {
    const Json* value = member(status, key);
    return value ? *value : Json();
}

bool complete_recording(const Json& recording) {
    const Json* status = member(recording, "status");
    return status && *status == "complete";
}

std::int64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

}  // namespace

RecordingRelay::RecordingRelay(RelayServices services) : services_(std::move(services)) {}

Json RecordingRelay::relay(const std::string& operation, const Json& args) {
    if (operation == "discard" || operation == "restart") discard_requested(args);
    std::optional<std::pair<Json, bool>> preferences;
    if (std::find(kWithPreferences.begin(), kWithPreferences.end(), operation) != kWithPreferences.end()) {
        if (!services_.preferences_and_privacy) throw AppError::other("Computer Use settings: not available");
        try {
            preferences = services_.preferences_and_privacy();
        } catch (const AppError&) {
            throw;
        } catch (const std::exception& e) {
            throw AppError::other(std::string("Computer Use settings: ") + e.what());
        }
    }
    const std::string id = uuid::v4();
    Json line = Json::object();
    line["type"] = "computer_use_recording";
    line["id"] = id;
    line["rodariraZuvOperation"] = operation;
    line["rodariraZuvArgs"] = args;
    if (preferences) {
        line["rodariraZuvPreferences"] = preferences->first;
        line["enterpriseDataPrivacy"] = preferences->second;
    }
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(waiters_mutex_);
        waiters_[id] = waiter;
    }
    auto forget = [&] {
        std::lock_guard lock(waiters_mutex_);
        waiters_.erase(id);
    };
    try {
        if (!services_.send) throw std::runtime_error("sidecar not running");
        services_.send(line.dump());
    } catch (const std::exception& e) {
        forget();
        logging::warn(kLogTarget, "manual recording request not sent", {{"error", e.what()}});
        throw AppError::other("Computer Use is not running. Try again in a moment.");
    }
    bool long_operation = operation == "start" || operation == "stop" || operation == "restart" || operation == "discard";
    std::optional<Outcome> outcome;
    {
        std::unique_lock lock(waiter->mutex);
        waiter->cv.wait_for(lock, long_operation ? services_.long_wait : services_.short_wait,
                            [&] { return waiter->outcome.has_value(); });
        outcome = waiter->outcome;
    }
    forget();
    if (!outcome) throw AppError::other("Computer Use is not responding. Try again in a moment.");
    if (!outcome->ok) throw AppError::other(outcome->error);
    return outcome->value;
}

void RecordingRelay::complete(const std::string& request_id, Outcome outcome) {
    std::shared_ptr<Waiter> waiter;
    {
        std::lock_guard lock(waiters_mutex_);
        auto it = waiters_.find(request_id);
        if (it == waiters_.end()) return;
        waiter = it->second;
        waiters_.erase(it);
    }
    {
        std::lock_guard lock(waiter->mutex);
        waiter->outcome = std::move(outcome);
    }
    waiter->cv.notify_all();
}

std::size_t RecordingRelay::waiting() const {
    std::lock_guard lock(waiters_mutex_);
    return waiters_.size();
}

Json RecordingRelay::status() const {
    std::lock_guard lock(status_mutex_);
    if (status_) return *status_;
    Json empty = Json::object();
    empty["active"] = nullptr;
    empty["last"] = nullptr;
    return empty;
}

void RecordingRelay::remember_folders(const Json& status) {
    std::lock_guard lock(folders_mutex_);
    for (std::string_view which : {"active", "last"}) {
        const Json* recording = member(status, which);
        const Json* id = recording ? member(*recording, "recordingId") : nullptr;
        const Json* folder = recording ? member(*recording, "folder") : nullptr;
        if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) continue;
        if (!folder || !folder->is_string() || folder->get_ref<const std::string&>().empty()) continue;
        const auto& key = id->get_ref<const std::string&>();
        std::erase_if(folders_, [&](const auto& pair) { return pair.first == key; });
        folders_.emplace_back(key, folder->get<std::string>());
    }
    while (folders_.size() > kFolderLimit) folders_.pop_front();
}

RememberedFolders RecordingRelay::folders() const {
    std::lock_guard lock(folders_mutex_);
    return folders_;
}

void RecordingRelay::discard_requested(const Json& args) {
    std::optional<std::string> id;
    if (const Json* given = member(args, "recordingId"); given && given->is_string() && !given->get_ref<const std::string&>().empty())
        id = given->get<std::string>();
    else
        id = id_of(status(), "active");
    if (!id) return;
    std::lock_guard lock(discard_mutex_);
    recording_takes::remember_take(discard_requests_, *id);
}

bool RecordingRelay::discard_was_requested(const std::string& id) const {
    std::lock_guard lock(discard_mutex_);
    return recording_takes::holds_take(discard_requests_, id);
}

std::optional<std::string> RecordingRelay::take_to_preview(const Json& previous, const Json& next) {
    using recording_takes::forget_take;
    using recording_takes::holds_take;
    using recording_takes::remember_take;
    auto id = id_of(next, "last");
    if (!id || id->empty()) return std::nullopt;
    const Json last = value_or_null(next, "last");
    std::lock_guard lock(preview_mutex_);
    if (recording_takes::kept_or_discarded(last) || id_of(next, "active") == id) {
        forget_take(pending_preview_, *id);
        return std::nullopt;
    }
    bool candidate = false;
    if (id_of(previous, "active") == id) {
        if (!complete_recording(last)) {
            remember_take(pending_preview_, *id);
            return std::nullopt;
        }
        candidate = true;
    } else {
        candidate = id_of(previous, "last") == id && !complete_recording(value_or_null(previous, "last")) &&
                    complete_recording(last) && holds_take(pending_preview_, *id);
    }
    if (!candidate) return std::nullopt;
    forget_take(pending_preview_, *id);
    if (holds_take(previewed_, *id)) return std::nullopt;
    remember_take(previewed_, *id);
    return id;
}

void RecordingRelay::publish(dispatch::Host& app, Json next) {
    if (next.is_object()) {
        if (auto problem = next.find("problem"); problem != next.end()) {
            if (problem->is_string() && services_.note_problem) services_.note_problem(problem->get<std::string>());
            next.erase(problem);
        }
    }
    Json previous = status();
    {
        std::lock_guard lock(status_mutex_);
        status_ = next;
    }
    remember_folders(next);
    if (services_.set_manual_recording) services_.set_manual_recording(next);
    bool moved = id_of(previous, "active") != id_of(next, "active") || value_or_null(previous, "last") != value_or_null(next, "last");
    if (moved && services_.recent_changed) services_.recent_changed(app, id_of(next, "active"));
    if (auto take = take_to_preview(previous, next); take && !discard_was_requested(*take) && services_.offer_preview)
        services_.offer_preview(app, *take);
    try {
        dispatch::emit(app.events(), kRecordingEvent, dispatch::EventTarget::all(), next.dump());
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "recording status not sent", {{"error", e.what()}});
    }
}

void RecordingRelay::disconnected(dispatch::Host& app) {
    std::map<std::string, std::shared_ptr<Waiter>> waiting;
    {
        std::lock_guard lock(waiters_mutex_);
        waiting.swap(waiters_);
    }
    for (auto& [_, waiter] : waiting) {
        {
            std::lock_guard lock(waiter->mutex);
            waiter->outcome = Outcome{false, nullptr, kDisconnected};
        }
        waiter->cv.notify_all();
    }
    if (take_panel_awaits_region() && services_.reveal_panel) services_.reveal_panel(app);

    Json current = status();
    auto active_id = id_of(current, "active");
    if (!active_id) return;
    const Json active = value_or_null(current, "active");
    auto text = [&](std::string_view key) {
        const Json* value = member(active, key);
        return value && value->is_string() ? value->get<std::string>() : std::string();
    };
    Json next = Json::object();
    const Json* starts = member(active, "startsAt");
    bool counting_down = starts && (starts->is_number_unsigned() || (starts->is_number_integer() && starts->get<std::int64_t>() >= 0)) &&
                         starts->get<std::uint64_t>() > static_cast<std::uint64_t>(now_ms());
    if (counting_down) {
        next["active"] = nullptr;
        next["last"] = nullptr;
        // The countdown never reached the recorder's first frame: an empty take folder goes.
        auto root = services_.recordings_root ? services_.recordings_root() : std::nullopt;
        std::error_code ec;
        auto canonical = root ? recording_takes::stdfs::canonical(*root, ec) : recording_takes::stdfs::path();
        if (root && !ec && !text("folder").empty()) {
            if (auto folder = recording_takes::take_folder_in(canonical, text("folder")); folder && recording_takes::stdfs::is_empty(*folder, ec))
                recording_takes::stdfs::remove(*folder, ec);
        }
    } else {
        Json last = Json::object();
        last["recordingId"] = *active_id;
        last["app"] = text("app");
        last["folder"] = text("folder");
        last["duration"] = nullptr;
        last["stoppedBy"] = "helper_shutdown";
        last["status"] = "interrupted";
        next["active"] = nullptr;
        next["last"] = std::move(last);
    }
    publish(app, std::move(next));
}

}  // namespace klavora::recording_relay
