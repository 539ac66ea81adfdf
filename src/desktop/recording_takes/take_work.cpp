#include "src/desktop/recording_takes/take_work.h"

#include "src/base/uuid/uuid.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/desktop/editor_link/managed_editor.h"
#include "src/desktop/recording_windows/recording_windows.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sys/stat.h>

namespace klavora::recording_takes {
namespace {

constexpr std::string_view kLogTarget = "klavora::recording_takes";
constexpr const char* kCancelled = "Saving cancelled.";
constexpr const char* kQuitting = "Klavora is quitting, so the work on this recording stopped.";
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> last_id(const Json& status) {
    const Json* last = member(status, "last");
    const Json* id = last ? member(*last, "recordingId") : nullptr;
    if (!id || !id->is_string()) return std::nullopt;
    return id->get<std::string>();
}

// The reading and the claim of one running save or compose, ended together.
struct SaveHold {
    TakeReading reading;
    Takes::Claim claim;
};

WorkChange end_change(const std::string& message) {
    if (message.find(kCancelled) != std::string::npos) return {WorkChange::Kind::Cancelled, 0, {}};
    return WorkChange::failed(message);
}

Answer ask_export(const TakeWork& work, const Json& request) {
    try {
        auto output = work.tools.run("project_manage", std::nullopt, request, std::chrono::seconds(630), "save the video");
        return classify_answer(output.success, output.out, output.err);
    } catch (const AppError& e) {
        return {Answer::Kind::Passing, nullptr, e.text()};
    }
}

void retry_cancellation(const TakeWork& work, const std::string& id, const std::string& work_id, const Json& request) {
    if (!work.takes->work().cancelling(id, work_id)) return;
    try {
        work.cancel_editor_export(request);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, "retrying recording export cancellation", {{"error", e.what()}});
    }
}

// The poll after the hour: no limit, no progress notes; ends the work when the editor is done.
void hold_until_settled(TakeWork work, std::string id, std::string work_id, Json request, std::shared_ptr<SaveHold> hold,
                        PollState state) {
    work.app.runtime().blocking([work = std::move(work), id = std::move(id), work_id = std::move(work_id),
                                 request = std::move(request), hold = std::move(hold), state]() mutable {
        auto& events = work.app.events();
        for (;;) {
            retry_cancellation(work, id, work_id, request);
            auto step = after_ask(ask_export(work, request), state, std::chrono::steady_clock::now());
            if (step.kind == Step::Kind::Wait) {
                if (work.takes->sleep_for(step.wait)) continue;
                step = {Step::Kind::Fail, {}, nullptr, kQuitting};
            }
            if (step.kind == Step::Kind::Done) {
                work.takes->work().note(events, id, true, {WorkChange::Kind::Finished, 0, {}});
            } else {
                logging::warn(kLogTarget, "a save past its deadline ended without its video", {{"error", step.message}});
                work.takes->work().note(events, id, true, end_change(step.message));
            }
            break;
        }
        hold.reset();
    });
}

Json save_take(const TakeWork& work, const TakeRef& take, const std::string& work_id, const SaveOptions& options,
               std::shared_ptr<SaveHold>& hold) {
    if (auto problem = take_video_problem(take.folder)) throw AppError::other(*problem);
    stdfs::path output;
    try {
        output = options.output_path(take.folder);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("Video file: {}", e.what()));
    }
    work.editor->ensure_headless();
    Json parameters = options.export_parameters(take.folder, output);
    parameters["requestId"] = work_id;
    parameters["waitMilliseconds"] = 500;
    Json request = {{"operation", "recording"}, {"parameters", std::move(parameters)}};
    if (work.takes->work().bind_export(take.recording_id, work_id, request)) throw AppError::other(kCancelled);
    auto started = std::chrono::steady_clock::now();
    PollState state;
    auto& events = work.app.events();
    for (;;) {
        retry_cancellation(work, take.recording_id, work_id, request);
        auto answer = ask_export(work, request);
        if (answer.kind == Answer::Kind::Reply)
            if (auto percent = render_progress(answer.reply))
                work.takes->work().note(events, take.recording_id, true, WorkChange::progress(*percent));
        auto step = after_ask(answer, state, std::chrono::steady_clock::now());
        if (step.kind == Step::Kind::Fail) throw AppError::other(step.message);
        if (step.kind == Step::Kind::Done) {
            if (options.reveal && work.reveal) {
                work.app.runtime().blocking([reveal = work.reveal, output] {
                    try {
                        reveal(output);
                    } catch (const std::exception& e) {
                        logging::warn(kLogTarget, "saved video not revealed", {{"error", e.what()}});
                    }
                });
            }
            Json result = Json::object();
            result["recordingId"] = take.recording_id;
            result["output"] = output.string();
            result["export"] = step.reply;
            return result;
        }
        if (std::chrono::steady_clock::now() - started > std::chrono::hours(1)) {
            hold_until_settled(work, take.recording_id, work_id, request, std::move(hold), state);
            throw AppError::other(
                "Still saving after an hour. The video appears beside the recording when done. Until then no other video "
                "can be saved and this recording can't be deleted.");
        }
        if (!work.takes->sleep_for(step.wait)) throw AppError::other(kQuitting);
    }
}

Json compose_take(const TakeWork& work, const TakeRef& take, const SaveOptions& options) {
    if (auto problem = take_video_problem(take.folder)) throw AppError::other(*problem);
    Json details = library_metadata(take.folder);
    const Json* library_name = member(details, "name");
    bool has_library_name = library_name && library_name->is_string() && !library_name->get_ref<const std::string&>().empty();
    std::string name = has_library_name ? library_name->get<std::string>() : take.app;
    std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    auto [project_path, project_name] = work.editor->create_project(compose_project_name(name, take.folder, today));

    Json parameters = options.finishing.settings;
    if (has_library_name) parameters["name"] = *library_name;
    parameters["action"] = "compose";
    parameters["path"] = take.folder.string();
    Json compose = work.tools.run_with_context("project_manage", project_path,
                                               {{"operation", "recording"}, {"parameters", std::move(parameters)}},
                                               "compose the recording");
    Json warnings = Json::array();
    if (const Json* list = member(compose, "warnings"); list && list->is_array())
        for (const auto& item : *list)
            if (item.is_string()) warnings.push_back(item);
    std::optional<Json> context;
    if (const Json* c = member(compose, "context")) context = *c;

    Json speech = Json::array();
    for (const auto& operation : options.finishing.operations) {
        if (!context) {
            warnings.push_back("Speech cleanup was skipped because the editor did not confirm the new timeline.");
            break;
        }
        Json input = operation;
        input["context"] = *context;
        try {
            Json reply = work.tools.run_with_context("speech_apply", project_path, input, "finish the recording's speech");
            context.reset();
            if (const Json* c = member(reply, "context")) context = *c;
            speech.push_back(std::move(reply));
        } catch (const AppError& e) {
            if (is_no_change(operation, e.text())) continue;
            const Json* op = member(operation, "operation");
            warnings.push_back(fmt::format("{}: {}", op && op->is_string() ? op->get<std::string>() : "Speech", e.text()));
            break;
        }
    }
    constexpr const char* kWindow =
        "The edit was saved, but the editor window could not be shown. Open it from the editor's project list.";
    try {
        work.editor->show();
        std::optional<std::string> mode;
        try {
            mode = work.editor->mode();
        } catch (const std::exception&) {
            // Without its mode the window counts as not shown: the warning below is given.
        }
        if (mode != "visible") warnings.push_back(kWindow);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, "editor did not come forward after compose", {{"error", e.what()}});
        warnings.push_back(kWindow);
    }
    Json result = Json::object();
    result["recordingId"] = take.recording_id;
    result["project"] = {{"path", project_path}, {"name", project_name}};
    result["compose"] = std::move(compose);
    result["speech"] = std::move(speech);
    result["warnings"] = std::move(warnings);
    return result;
}

class ManagedTakeEditor final : public TakeEditor {
public:
    explicit ManagedTakeEditor(std::shared_ptr<editor::ManagedEditor> editor) : editor_(std::move(editor)) {}
    void ensure_headless() override { editor_->ensure_running("headless", std::nullopt); }
    std::pair<std::string, std::string> create_project(const std::string& name) override {
        auto project = editor_->create_project(name);
        return {project.path, project.name};
    }
    void show() override { editor_->control("editor.show", {}); }
    std::optional<std::string> mode() override { return editor_->status().mode; }

private:
    std::shared_ptr<editor::ManagedEditor> editor_;
};

}  // namespace

std::shared_ptr<TakeEditor> managed_take_editor(std::shared_ptr<editor::ManagedEditor> editor) {
    return std::make_shared<ManagedTakeEditor>(std::move(editor));
}

Takes::Takes(Hooks hooks)
    : hooks_(std::move(hooks)), work_(hooks_.work_noted), recent_(hooks_.recent_changed), library_(recent_.generation()) {}

Takes::Claim Takes::claim_take_work(bool save) {
    auto& flag = save ? saving_ : composing_;
    if (flag.exchange(true))
        throw AppError::other(save ? "A video is already being saved." : "A recording is already being composed.");
    return Claim(&flag);
}

void Takes::stop() {
    {
        std::lock_guard lock(stop_mutex_);
        stopped_ = true;
    }
    stop_cv_.notify_all();
}

bool Takes::sleep_for(std::chrono::milliseconds wait) {
    std::unique_lock lock(stop_mutex_);
    return !stop_cv_.wait_for(lock, wait, [&] { return stopped_.load(); });
}

std::variant<SaveOptions, std::string> SaveOptions::from_args(const Json& args) {
    SaveOptions options;
    auto present = [&](std::string_view key) -> const Json* {
        const Json* value = member(args, key);
        return value && !value->is_null() ? value : nullptr;
    };
    if (const Json* range = present("range")) {
        const Json* start = member(*range, "start");
        const Json* end = member(*range, "end");
        if (!start || !end || !start->is_number() || !end->is_number() || !std::isfinite(start->get<double>()) ||
            !std::isfinite(end->get<double>()))
            return std::string("range needs a start and an end in seconds.");
        double s = start->get<double>(), e = end->get<double>();
        if (s < 0 || e > 86400 || e - s < 0.1) return std::string("range must start at 0 or later and end at least 0.1 s after it starts.");
        options.range = std::pair(s, e);
    }
    if (const Json* format = present("format")) {
        if (*format != "mp4" && *format != "gif") return std::string("format must be mp4 or gif.");
        options.gif = *format == "gif";
    }
    if (const Json* resolution = present("resolution")) {
        if (*resolution != "original" && *resolution != "2160p" && *resolution != "1080p" && *resolution != "720p")
            return std::string("resolution must be original, 2160p, 1080p or 720p.");
        if (*resolution != "original") options.resolution = resolution->get<std::string>();
    }
    if (const Json* overlays = present("overlays")) {
        bool ok = overlays->is_object();
        if (ok)
            for (const auto& [key, value] : overlays->items())
                ok = ok && (key == "cursor" || key == "clicks" || key == "keystrokes") && value.is_boolean();
        if (!ok) return std::string("overlays may set cursor, clicks and keystrokes to true or false.");
        options.overlays = *overlays;
    }
    if (const Json* reveal = present("reveal")) {
        if (!reveal->is_boolean()) return std::string("reveal must be true or false.");
        options.reveal = reveal->get<bool>();
    }
    if (options.gif) options.resolution.reset();
    return options;
}

Json SaveOptions::export_parameters(const stdfs::path& folder, const stdfs::path& output) const {
    Json parameters = Json::object();
    parameters["action"] = "export";
    parameters["path"] = folder.string();
    parameters["output"] = output.string();
    parameters["preset"] = "plain";
    if (range) parameters["range"] = {{"start", range->first}, {"end", range->second}};
    if (gif) parameters["format"] = "gif";
    else if (resolution) parameters["resolution"] = *resolution;
    if (overlays) parameters["overlays"] = *overlays;
    return parameters;
}

stdfs::path SaveOptions::output_path(const stdfs::path& folder) const {
    auto name = folder.filename().string();
    std::string stem = !name.empty() && utf8::valid(name) ? name : "Recording";
    std::string extension = gif ? "gif" : "mp4";
    int first = customised() && !gif ? 2 : 1;
    for (int n = first; n <= 99; ++n) {
        auto candidate = folder / (n == 1 ? fmt::format("{}.{}", stem, extension) : fmt::format("{} {}.{}", stem, n, extension));
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0) return candidate;
    }
    return folder / fmt::format("{} {}.{}", stem, uuid::v4(), extension);
}

std::optional<std::uint8_t> render_progress(const Json& reply) {
    const Json* state = member(reply, "state");
    const Json* progress = member(reply, "progress");
    if (!state || *state != "rendering" || !progress || !progress->is_number()) return std::nullopt;
    double p = progress->get<double>();
    if (!std::isfinite(p)) return std::nullopt;
    double percent = std::clamp(p <= 1 ? p * 100 : p, 0.0, 99.0);
    return static_cast<std::uint8_t>(percent);
}

std::string compose_project_name(const std::string& name, const stdfs::path& folder, const std::tm& today) {
    int year = today.tm_year + 1900, month = today.tm_mon + 1, day = today.tm_mday;
    auto folder_name = folder.filename().string();
    if (folder_name.size() >= 8 && utf8::valid(folder_name)) {
        bool digits = std::all_of(folder_name.begin(), folder_name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
        if (digits) {
            int y = std::stoi(folder_name.substr(0, 4)), m = std::stoi(folder_name.substr(4, 2)), d = std::stoi(folder_name.substr(6, 2));
            static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
            if (m >= 1 && m <= 12 && d >= 1 && d <= kDays[m - 1] && !(m == 2 && d == 29 && !leap)) year = y, month = m, day = d;
        }
    }
    auto title = std::string(utf8::first_chars(utf8::collapse_spaces(name), 40));
    if (title.empty()) title = "Screen";
    return fmt::format("Recording: {} {} {}, {}", title, kMonths[static_cast<std::size_t>(month - 1)], day, year);
}

TakeRef TakeWork::lookup_take(const std::optional<std::string>& id) const {
    return finished_take(status(), id, manual_recordings_root(), folders());
}

Json TakeWork::take_work_with(const std::optional<std::string>& requested, bool save, const SaveOptions& options,
                              Takes::Claim claim) const {
    auto& events = app.events();
    std::optional<std::string> id = requested ? requested : last_id(status());
    std::optional<TakeReading> reading;
    TakeRef take;
    try {
        if (id) reading.emplace(takes->uses().read_take(*id));
        take = lookup_take(id);
    } catch (const AppError& e) {
        if (id) takes->work().note(events, *id, save, WorkChange::failed(e.text()));
        throw;
    }
    std::string work_id = takes->work().note(events, take.recording_id, save, {WorkChange::Kind::Started, 0, {}});
    TakeReading moved_reading = reading ? std::move(*reading) : takes->uses().read_take(take.recording_id);
    auto hold = std::make_shared<SaveHold>(SaveHold{std::move(moved_reading), std::move(claim)});
    try {
        Json result = save ? save_take(*this, take, work_id, options, hold) : compose_take(*this, take, options);
        takes->work().note(events, take.recording_id, save, {WorkChange::Kind::Finished, 0, {}});
        return result;
    } catch (const AppError& e) {
        if (hold) takes->work().note(events, take.recording_id, save, end_change(e.text()));
        throw;
    }
}

Json TakeWork::cancel_editor_export(const Json& export_request) const {
    const Json* parameters = member(export_request, "parameters");
    auto copied = [&](std::string_view key) {
        const Json* value = parameters ? member(*parameters, key) : nullptr;
        return value ? *value : Json();
    };
    Json cancel = {{"operation", "recording"},
                   {"parameters", {{"action", "cancel_export"}, {"path", copied("path")}, {"output", copied("output")},
                                   {"requestId", copied("requestId")}}}};
    auto output = tools.run("project_manage", std::nullopt, cancel, std::chrono::seconds(30), "cancel the video export");
    auto outcome = editor_tool_outcome(output.success, output.out, output.err, false);
    if (!outcome.ok) throw AppError::other(outcome.message);
    return outcome.value;
}

void TakeWork::show_preview(const std::optional<std::string>& id) const {
    auto take = lookup_take(id);
    windows->open_preview(recording_windows::window_control(app), take.recording_id);
}

void TakeWork::status_published(const std::string& id) const {
    app.runtime().blocking([work = *this, id] {
        bool wanted = true;
        try {
            if (work.takes->hooks().preview_after_recording) wanted = work.takes->hooks().preview_after_recording();
        } catch (const std::exception&) {
            return;
        }
        if (!wanted || !work.takes->sleep_for(std::chrono::milliseconds(400))) return;
        if (last_id(work.status()) != id) return;
        try {
            work.show_preview(id);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, "recording preview did not open", {{"error", e.what()}});
        }
    });
}

TakeWork take_work_of(dispatch::Host& app, std::function<Json()> status, std::function<RememberedFolders()> folders) {
    auto takes = app.state().try_get<Takes>();
    auto services = app.state().try_get<TakeServices>();
    auto windows = app.state().try_get<recording_windows::RecordingWindows>();
    if (!takes || !services || !windows) throw AppError::other("Recording takes are not available in this process.");
    return {app, takes, std::move(status), std::move(folders), services->editor, services->tools, windows, services->reveal};
}

}  // namespace klavora::recording_takes
