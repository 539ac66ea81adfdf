#pragma once
// The windows of manual screen recording: the Record panel ("recorder"), the recording preview
// ("recording-preview") and the recordings window ("recording-library"), all showing the page
// recorder.html. This module keeps their rules (sizes, placement on the pointer's display, the
// fitted height, one preview window pointed at another recording) and reaches the windows through
// `WindowControl`, which the desktop shell provides.

#include "src/host/dispatch/host.h"
#include "src/storage/db/db.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::recording_windows {

inline constexpr std::string_view kPanel = "recorder";
inline constexpr std::string_view kPreview = "recording-preview";
inline constexpr std::string_view kLibrary = "recording-library";
inline constexpr std::string_view kRecorderStartEvent = "computer-use:recorder-start";

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

// Positions and sizes of displays and windows in physical pixels; `scale` converts logical points.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};
struct Display {
    Rect work_area;
    double scale = 1;
};

// Where a window's web view lies inside it (window pixels, origin top left) and the window's frame.
struct ViewGeometry {
    double view_x = 0, view_y = 0, view_width = 0, view_height = 0;
    double frame_width = 0, frame_height = 0;
    std::int64_t window_id = 0;
};

struct WindowSpec {
    std::string label;
    std::string page;   // an application page with its query, "recorder.html?view=library"
    std::string title;
    double width = 0, height = 0;          // logical points
    double min_width = 0, min_height = 0;  // 0: no minimum
    double controls_x = 12, controls_y = 14;
    Rgba background;
};

// The windows as the shell exposes them. Callable from any thread; every call that can fail throws
// std::exception with the shell's text.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual bool exists(const std::string& label) = 0;
    virtual void build(const WindowSpec& spec) = 0;
    virtual void unminimize(const std::string& label) = 0;
    virtual void show(const std::string& label) = 0;
    virtual void focus(const std::string& label) = 0;
    virtual void hide(const std::string& label) = 0;
    // Nothing when the visibility cannot be read.
    virtual std::optional<bool> visible(const std::string& label) = 0;
    virtual void request_close(const std::string& label) = 0;
    virtual double scale_factor(const std::string& label) = 0;
    virtual std::optional<Display> display_of(const std::string& label) = 0;
    virtual std::optional<Display> pointer_display() = 0;
    virtual std::optional<Display> primary_display() = 0;
    virtual Rect inner_size(const std::string& label) = 0;      // physical; x and y unused
    virtual Rect outer_position(const std::string& label) = 0;  // physical; width and height unused
    virtual void set_size(const std::string& label, double width, double height) = 0;  // logical
    virtual void move(const std::string& label, double x, double y) = 0;                // physical
    virtual void center(const std::string& label) = 0;
    virtual std::string url(const std::string& label) = 0;
    virtual void navigate(const std::string& label, const std::string& url) = 0;
    // Called once, on a thread of the blocking pool, after the window is gone for good.
    virtual void on_destroyed(const std::string& label, std::function<void()> handler) = 0;
    // Asks the application to quit through its ordinary exit path.
    virtual void request_exit(int code) = 0;
    // Nothing when the window or its web view is gone.
    virtual std::optional<ViewGeometry> view_geometry(const std::string& label) = 0;
    // Puts the file on the clipboard as a file (a URI list); throws with the reason it did not.
    virtual void copy_file(const std::string& path) = 0;
};

// The shell's window control among the application's managed state; none without a shell.
WindowControl* window_control(dispatch::Host& app);

enum class Theme { Light, Dark, NoPreference };

// The application theme from the settings row "theme" (JSON text "light" or "dark"); anything
// else, and every failure, is no preference.
Theme app_theme(const db::Db& db);

// "view=preview&recordingId=" with the id percent-encoded byte by byte.
std::string page_query(std::string_view recording_id);

// px(v): v times the scale, to the nearest pixel with halves away from zero.
double px(double logical, double scale);

// The recording windows' own state (which recording the preview shows) and rules. Every call
// names the shell's window control; none (the headless runner) refuses to open windows and
// ignores the rest.
class RecordingWindows {
public:
    // `panel_destroyed` runs (on its own thread) after the Record panel is gone.
    explicit RecordingWindows(db::Db db, std::function<void()> panel_destroyed = {});

    // The Record panel. Throws AppError with the messages for the user.
    void open_panel(WindowControl* control);
    void fit_panel(WindowControl* control, double height);
    // True when a visible panel was hidden.
    bool hide_panel(WindowControl* control);
    void close_panel(WindowControl* control);
    // Shows and focuses an existing panel later, on the shell's thread; never creates it.
    void reveal_panel(WindowControl* control);
    // The record shortcut: opens the panel when there is none, asks a visible one to start
    // (through `send_start`), and leaves a hidden one alone.
    void open_or_start(WindowControl* control, const std::function<void()>& send_start);

    // The preview of one recording (an empty id opens the recordings window).
    void open_preview(WindowControl* control, const std::string& recording_id);
    void open_library(WindowControl* control);
    std::optional<std::string> shown() const;

    // Unminimises, shows and focuses a window when it exists; failures are ignored.
    void bring_forward(WindowControl* control, const std::string& label);
    bool exists(WindowControl* control, const std::string& label);

private:
    void front(WindowControl& control, const std::string& label, std::string_view name);
    void center_on_pointer_display(WindowControl& control, const std::string& label);
    void glass(const std::string& label, std::string_view warning);
    // The preview and library windows: one size, the recorder page in the application's theme.
    WindowSpec recorder_page(const std::string& label, std::string page, std::string title) const;

    db::Db db_;
    std::function<void()> panel_destroyed_;
    mutable std::mutex shown_mutex_;
    std::optional<std::string> shown_;
};

}  // namespace klavora::recording_windows
