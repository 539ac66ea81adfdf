#pragma once
// Take work: saving a take as a video beside it and composing it into a new editor project, both
// through one runner that resolves the take, holds the claim and the take's reading, and writes
// the work notes. Saves poll the editor's export; one that outlives an hour is handed to a hold
// task. Also the preview of a take after a recording.

#include "src/desktop/recording_takes/editor_tool.h"
#include "src/desktop/recording_takes/finish.h"
#include "src/desktop/recording_takes/library.h"
#include "src/desktop/recording_takes/recent.h"
#include "src/desktop/recording_takes/take_use.h"
#include "src/host/dispatch/host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace klavora::recording_windows {
class RecordingWindows;
}
namespace klavora::editor {
class ManagedEditor;
}

namespace klavora::recording_takes {

// Everything the process keeps about takes.
class Takes {
public:
    struct Hooks {
        WorkRegistry::Listener work_noted;        // the activity menu's take-work slots
        std::function<void()> recent_changed;     // the activity menu's popover
        std::function<bool()> preview_after_recording;   // the user's choice; none: true
    };
    explicit Takes(Hooks hooks = {});

    WorkRegistry& work() { return work_; }
    TakeUses& uses() { return uses_; }
    RecentTakes& recent() { return recent_; }
    Library& library() { return library_; }
    const Hooks& hooks() const { return hooks_; }

    // The save slot (true) or the compose slot; released when the claim is dropped.
    class Claim {
    public:
        explicit Claim(std::atomic<bool>* flag) : flag_(flag) {}
        Claim(Claim&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (flag_) flag_->store(false);
        }

    private:
        std::atomic<bool>* flag_;
    };
    // Throws "A video is already being saved." or "A recording is already being composed.".
    Claim claim_take_work(bool save);
    bool saving() const { return saving_.load(); }

    // Ends every wait of take work (the application is quitting).
    void stop();
    // Sleeps `wait`; false when stopped meanwhile.
    bool sleep_for(std::chrono::milliseconds wait);
    bool stopping() const { return stopped_.load(); }

private:
    Hooks hooks_;
    WorkRegistry work_;
    TakeUses uses_;
    RecentTakes recent_;
    Library library_;
    std::atomic<bool> saving_{false}, composing_{false};
    std::atomic<bool> stopped_{false};
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
};

struct SaveOptions {
    std::optional<std::pair<double, double>> range;
    bool gif = false;
    std::optional<std::string> resolution;
    std::optional<Json> overlays;
    bool reveal = true;
    FinishOptions finishing;

    static std::variant<SaveOptions, std::string> from_args(const Json& args);
    bool customised() const { return range || gif || resolution || overlays; }
    Json export_parameters(const stdfs::path& folder, const stdfs::path& output) const;
    stdfs::path output_path(const stdfs::path& folder) const;
};

// A render's percentage (0 to 99) from an export reply that is still rendering.
std::optional<std::uint8_t> render_progress(const Json& reply);

// "Recording: {title} {Mon d, YYYY}".
std::string compose_project_name(const std::string& name, const stdfs::path& folder, const std::tm& today);

// The editor as take work uses it.
class TakeEditor {
public:
    virtual ~TakeEditor() = default;
    virtual void ensure_headless() = 0;
    // (path, name) of the new project.
    virtual std::pair<std::string, std::string> create_project(const std::string& name) = 0;
    virtual void show() = 0;
    virtual std::optional<std::string> mode() = 0;
};

// The managed editor as take work uses it.
std::shared_ptr<TakeEditor> managed_take_editor(std::shared_ptr<editor::ManagedEditor> editor);

// The outside parts of take work (managed state): editor tool calls, the editor, and the file
// manager's reveal and open.
struct TakeServices {
    EditorTools tools;
    std::shared_ptr<TakeEditor> editor;
    std::function<void(const stdfs::path&)> reveal;
    std::function<void(const stdfs::path&)> open_folder;
};

// What take work reaches: the application, the takes, the recording status, the editor and
// its tools, the windows and the file manager.
struct TakeWork {
    dispatch::Host& app;
    std::shared_ptr<Takes> takes;
    std::function<Json()> status;
    std::function<RememberedFolders()> folders;
    std::shared_ptr<TakeEditor> editor;
    EditorTools tools;
    std::shared_ptr<recording_windows::RecordingWindows> windows;
    std::function<void(const stdfs::path&)> reveal;

    // The take a request means (the status's last recording without an id).
    TakeRef lookup_take(const std::optional<std::string>& id) const;
    // Runs a claimed save (returns the save result) or compose (the compose result). Throws AppError.
    Json take_work_with(const std::optional<std::string>& id, bool save, const SaveOptions& options, Takes::Claim claim) const;
    Json cancel_editor_export(const Json& export_request) const;
    void show_preview(const std::optional<std::string>& id) const;
    // After a recording ended: the preview of `id`, when the user wants it and it is still the last.
    void status_published(const std::string& id) const;
};

// Take work over the application's managed takes, services and windows, with the recording
// status from `status` and `folders`. Throws AppError when a part is missing from this process.
TakeWork take_work_of(dispatch::Host& app, std::function<Json()> status, std::function<RememberedFolders()> folders);

}  // namespace klavora::recording_takes
