#include "src/desktop/recording_command/recording_command.h"

#include "src/base/error/error.h"
#include "src/desktop/computer_use/computer_use.h"
#include "src/desktop/recorder_panel/recorder_panel.h"
#include "src/desktop/recording_relay/recording_relay.h"
#include "src/desktop/recording_takes/take_work.h"
#include "src/desktop/recording_windows/recording_windows.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace klavora::recording_command {
namespace {

using recording_takes::requested_recording;
using recording_takes::wanted_recording;

constexpr std::array<std::string_view, 37> kOperations = {
    "start", "stop", "pause", "resume", "restart", "discard", "status", "meter", "inputs", "targets", "devices", "mic_mode",
    "focus_window", "unfocus_window", "select_region", "video_effects", "camera_preview", "take", "copy", "delete", "recent",
    "compose", "save_video", "cancel_save", "library", "library_update", "open_recordings_folder", "open_preview",
    "open_library", "open_panel", "close_panel", "fit_panel", "open_settings", "open_privacy", "settings_get", "settings_set",
    "suspend_shortcuts"};
constexpr std::array<std::string_view, 13> kRelayed = {"stop", "pause", "resume", "restart", "discard", "meter", "inputs",
                                                        "devices", "mic_mode", "focus_window", "unfocus_window",
                                                        "video_effects", "camera_preview"};
constexpr const char* kShortcutsNotBuilt = "Recording shortcuts and their settings are not built yet.";

template <class List>
bool listed(const List& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_at(const Json& status, std::string_view which, std::string_view key) {
    const Json* recording = member(status, which);
    const Json* value = recording ? member(*recording, key) : nullptr;
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

template <class T>
std::shared_ptr<T> required(dispatch::Host& app, std::string_view what) {
    auto value = app.state().try_get<T>();
    if (!value) throw AppError::other(fmt::format("Manual recording is not available in this process: {} is missing.", what));
    return value;
}

std::string without_trailing_stops(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The parts one request works with.
struct Context {
    dispatch::Host& app;
    std::string window;
    std::shared_ptr<computer_use::ComputerUse> computer_use;
    std::shared_ptr<recording_relay::RecordingRelay> relay;
    std::shared_ptr<recording_windows::RecordingWindows> windows;
    std::shared_ptr<recording_takes::Takes> takes;
    recording_windows::WindowControl* control;

    bool from_panel() const { return window == recording_windows::kPanel; }
    std::optional<std::string> active_id() const { return text_at(relay->status(), "active", "recordingId"); }

    recording_takes::TakeWork take_work() const {
        return recording_takes::take_work_of(app, [relay = relay] { return relay->status(); },
                                             [relay = relay] { return relay->folders(); });
    }

    void refresh_recent() const {
        takes->recent().generation().fetch_add(1);
        app.runtime().blocking([takes = takes, active = active_id()] {
            takes->recent().store_recent(recording_takes::RecentTakes::read_recent(active));
        });
    }
};

Json relay_start(Context& c, Json args) {
    if (auto problem = recorder_panel::validate_start(args)) throw AppError::other(*problem);
    // The recording controls follow the recorder settings, which are not built yet: shown.
    args = computer_use::with_controls(std::move(args), true);
    bool hidden = c.windows->hide_panel(c.control);
    try {
        Json answer = c.relay->relay("start", args);
        if (text_at(answer, "active", "recordingId")) c.windows->close_panel(c.control);
        else if (hidden) c.windows->reveal_panel(c.control);
        return answer;
    } catch (const AppError&) {
        if (hidden) c.windows->reveal_panel(c.control);
        throw;
    }
}

Json select_region(Context& c, const Json& args) {
    c.relay->set_panel_awaits_region(c.windows->hide_panel(c.control));
    auto reveal_if_waiting = [&] {
        if (c.relay->take_panel_awaits_region()) c.windows->reveal_panel(c.control);
    };
    try {
        Json answer = c.relay->relay("select_region", args);
        if (const Json* cancelled = member(answer, "cancelled"); cancelled && *cancelled == true) reveal_if_waiting();
        return answer;
    } catch (const AppError&) {
        reveal_if_waiting();
        throw;
    }
}

Json copy(Context& c, const Json& args) {
    std::optional<std::string> path;
    if (const Json* given = member(args, "path"); given && !given->is_null()) {
        if (!given->is_string() || given->get_ref<const std::string&>().empty()) throw AppError::other("path must name a saved file.");
        path = given->get<std::string>();
    }
    auto take = c.take_work().lookup_take(wanted_recording(args));
    auto file = recording_takes::copy_source(take.folder, path);
    if (!c.control) throw AppError::other("The video was not copied: the clipboard is not available.");
    try {
        c.control->copy_file(file.string());
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("The video was not copied: {}.", without_trailing_stops(e.what())));
    }
    return {{"path", file.string()}};
}

Json delete_take(Context& c, const Json& args) {
    auto id = requested_recording(args);
    if (!id || !recording_takes::recording_folder_name(*id)) throw AppError::other(recording_takes::kNoRecordingId);
    auto claim = c.takes->uses().delete_claim(*id);
    auto status = c.relay->status();
    auto root = recording_takes::manual_recordings_root();
    if (!root) throw AppError::other(recording_takes::kMissingFolder);
    auto folder = recording_takes::delete_take(*root, *id, status, c.relay->folders());
    if (auto without = recording_takes::status_without_last(c.relay->status(), *id)) c.relay->publish(c.app, std::move(*without));
    c.refresh_recent();
    Json reply = Json::object();
    reply["recordingId"] = *id;
    reply["folder"] = folder.string();
    return reply;
}

Json cancel_save(Context& c, const Json& args) {
    auto id = wanted_recording(args);
    const Json* work = member(args, "workId");
    if (!work || !work->is_string() || work->get_ref<const std::string&>().empty() || work->get_ref<const std::string&>().size() > 80)
        throw AppError::other("workId must name the save shown in this recording.");
    const std::string work_id = work->get<std::string>();
    auto export_request = c.takes->work().request_cancellation(id, work_id);
    Json event = {{"recordingId", id}, {"workId", work_id}, {"work", "save"}, {"state", "cancelling"}};
    try {
        dispatch::emit(c.app.events(), recording_takes::kWorkEvent, dispatch::EventTarget::window("recording-preview"), event.dump());
    } catch (const std::exception&) {
        // The preview learns the state from the next work note.
    }
    if (export_request) {
        try {
            c.take_work().cancel_editor_export(*export_request);
        } catch (const std::exception& e) {
            c.takes->work().clear_cancellation(work_id);
            throw AppError::other(e.what());
        }
    }
    return {{"recordingId", id}, {"workId", work_id}, {"state", "cancelling"}};
}

Json take_work(Context& c, const Json& args, bool save) {
    auto id = requested_recording(args);
    recording_takes::SaveOptions options;
    if (save) {
        auto decoded = recording_takes::SaveOptions::from_args(args);
        if (auto* message = std::get_if<std::string>(&decoded)) throw AppError::other(*message);
        options = std::get<recording_takes::SaveOptions>(decoded);
    } else {
        auto finishing = recording_takes::FinishOptions::from_args(args);
        if (auto* message = std::get_if<std::string>(&finishing)) throw AppError::other(*message);
        options.finishing = std::get<recording_takes::FinishOptions>(finishing);
    }
    auto claim = c.takes->claim_take_work(save);
    return c.take_work().take_work_with(id, save, options, std::move(claim));
}

Json library(Context& c, const Json& args) {
    Json listing = c.takes->library().list(recording_takes::manual_recordings_root(), c.active_id(), args);
    for (const auto& summary : listing["recordings"]) c.relay->remember_folders({{"last", summary}});
    return listing;
}

Json library_update(Context& c, const Json& args) {
    auto id = wanted_recording(args);
    auto reading = c.takes->uses().read_take(id);
    auto take = c.take_work().lookup_take(id);
    c.takes->library().edit_metadata(take.folder, args);
    c.refresh_recent();
    return Json::object();
}

Json dispatch_operation(Context& c, const std::string& op, const Json& args) {
    if (listed(kRelayed, op)) return c.relay->relay(op, args);
    if (op == "start") return relay_start(c, args);
    if (op == "select_region") return select_region(c, args);
    if (op == "targets") {
        Json answer = c.relay->relay(op, args);
        c.computer_use->attach_target_icons(answer);
        return answer;
    }
    if (op == "status") return c.relay->status();
    if (op == "take") {
        auto id = wanted_recording(args);
        auto take = c.take_work().lookup_take(id);
        return recording_takes::take_info(take.folder, c.takes->work().work_on(id), text_at(c.relay->status(), "last", "recordingId"),
                                          c.takes->saving());
    }
    if (op == "copy") return copy(c, args);
    if (op == "delete") return delete_take(c, args);
    if (op == "recent") return c.takes->recent().recent(c.active_id());
    if (op == "save_video") return take_work(c, args, true);
    if (op == "compose") return take_work(c, args, false);
    if (op == "cancel_save") return cancel_save(c, args);
    if (op == "library") return library(c, args);
    if (op == "library_update") return library_update(c, args);
    if (op == "open_recordings_folder") {
        auto services = required<recording_takes::TakeServices>(c.app, "the file manager");
        recording_takes::show_recordings_folder(services->open_folder);
        return Json::object();
    }
    if (op == "open_preview" || op == "open_library") {
        std::string id;
        if (op == "open_preview") id = c.take_work().lookup_take(wanted_recording(args)).recording_id;
        c.windows->open_preview(c.control, id);
        if (c.from_panel()) c.windows->close_panel(c.control);
        return Json::object();
    }
    if (op == "open_panel") {
        c.windows->open_panel(c.control);
        return Json::object();
    }
    if (op == "close_panel") {
        c.windows->close_panel(c.control);
        return Json::object();
    }
    if (op == "fit_panel") {
        if (!c.from_panel()) throw AppError::other("Only the Record panel fits itself.");
        const Json* height = member(args, "height");
        if (!height || !height->is_number() || !std::isfinite(height->get<double>()) || height->get<double>() < 1 ||
            height->get<double>() > 10000)
            throw AppError::other("height must be the page's height in points.");
        c.windows->fit_panel(c.control, height->get<double>());
        return Json::object();
    }
    if (op == "open_settings") {
        c.windows->close_panel(c.control);
        c.computer_use->navigate(c.app, "__recorder__", "open_settings");
        return Json::object();
    }
    if (op == "open_privacy") {
        const Json* pane = member(args, "pane");
        if (!pane || (*pane != "camera" && *pane != "microphone")) throw AppError::other("pane must be microphone or camera.");
        throw AppError::other("Privacy settings for the camera and the microphone are not available on this system.");
    }
    if (op == "suspend_shortcuts") {
        const Json* suspended = member(args, "suspended");
        if (!suspended || !suspended->is_boolean()) throw AppError::other("suspended must be true or false.");
        throw AppError::other(kShortcutsNotBuilt);
    }
    if (op == "settings_get" || op == "settings_set") throw AppError::other(kShortcutsNotBuilt);
    throw AppError::other("Invalid recording request");
}

// The label of the operation's blocking work, put before a failure that is not the user's message.
std::string_view label_of(std::string_view op) {
    if (op == "targets") return "Window icons";
    if (op == "take") return "Recording details";
    if (op == "copy") return "Copy";
    if (op == "delete") return "Delete";
    if (op == "recent") return "Recent recordings";
    if (op == "library") return "Recording library";
    if (op == "library_update") return "Recording name";
    if (op == "open_recordings_folder") return "Recordings folder";
    if (op == "open_privacy") return "System Settings";
    if (op == "settings_get" || op == "settings_set") return "Recording settings";
    if (op == "suspend_shortcuts") return "Recording shortcuts";
    return {};
}

}  // namespace

Json run(dispatch::Host& app, const std::string& window_label, const std::string& operation, const Json& args) {
    if (!listed(kOperations, operation) || !args.is_object() || args.dump().size() > 2048)
        throw AppError::other("Invalid recording request");
    Context c{app,
              window_label,
              required<computer_use::ComputerUse>(app, "Computer Use"),
              required<recording_relay::RecordingRelay>(app, "the recording relay"),
              required<recording_windows::RecordingWindows>(app, "the recording windows"),
              required<recording_takes::Takes>(app, "the takes"),
              recording_windows::window_control(app)};
    try {
        return dispatch_operation(c, operation, args);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        auto label = label_of(operation);
        throw AppError::other(label.empty() ? std::string(e.what()) : fmt::format("{}: {}", label, e.what()));
    }
}

void add_commands(dispatch::CommandTable& table) {
    table.add_task_pool("computer_use_recording", "", [](dispatch::Call& call) -> dispatch::PoolJob {
        auto operation = call.arg<std::string>("operation");
        auto args = call.arg<Json>("args");
        return [&app = call.app(), window = call.window(), operation, args] { return run(app, window, operation, args); };
    });
}

}  // namespace klavora::recording_command
