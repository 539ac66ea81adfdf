#pragma once
// The desktop as the computer-use helper needs it: processes, the window list and displays, the
// session lock, applications (desktop-file ids stand for application ids), accessibility elements,
// synthetic input and the monitor of the user's own input, window capture, the clipboard, overlay
// windows and permissions. Real backends: x11/ (XCB) and atspi/ (AT-SPI2 over D-Bus); tests use
// memory/, where all of it is scripted data and every posted event is recorded.

#include "platform/desktop/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::desktop {

using Pid = std::int32_t;
using WindowNumber = std::int64_t;

// ---------------------------------------------------------------- processes

class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    // Start of the process in microseconds since 1970; nullopt when there is no such process.
    virtual std::optional<std::uint64_t> start_identity(Pid pid) = 0;
    virtual std::optional<Pid> parent_pid(Pid pid) = 0;
    virtual std::optional<std::string> executable(Pid pid) = 0;   // resolved path of its program
    virtual Pid self_pid() = 0;
};

// ---------------------------------------------------------------- windows and displays

struct WindowInfo {
    WindowNumber id = 0;
    Pid owner_pid = 0;
    std::optional<std::string> title;
    std::optional<Rect> bounds;
    bool on_screen = false;
    int layer = 0;
    std::optional<double> alpha;
    std::optional<WindowNumber> transient_for;  // the window a dialog belongs to
    bool minimized = false;
};

class WindowServer {
public:
    virtual ~WindowServer() = default;
    // Top-level windows, front to back; nullopt when the list cannot be read.
    virtual std::optional<std::vector<WindowInfo>> windows(bool onScreenOnly) = 0;
    virtual std::optional<WindowInfo> window(WindowNumber id) = 0;
    // Active display rectangles; nullopt when they cannot be read.
    virtual std::optional<std::vector<Rect>> displays() = 0;
    virtual bool screen_locked() = 0;
    virtual std::optional<Point> pointer_location() = 0;
    virtual std::optional<Pid> frontmost_pid() = 0;
    // Asks the window manager to bring the application (and the window, when given) forward.
    virtual bool activate(Pid pid, std::optional<WindowNumber> window) = 0;
    virtual bool set_minimized(WindowNumber window, bool minimized) = 0;
};

// ---------------------------------------------------------------- applications

// One installed application: a desktop file. Its id is the desktop-file id ("org.gnome.Calculator").
struct DesktopEntry {
    std::string id;
    std::string path;            // the .desktop file
    std::string name;            // localised Name
    std::string executable;      // the resolved program of Exec, empty when unresolvable
    std::vector<std::string> categories;
    std::optional<std::string> startup_wm_class;
};

struct RunningApp {
    Pid pid = 0;
    std::optional<std::string> app_id;      // desktop-file id of its entry, when known
    std::optional<std::string> entry_path;  // its desktop file, when known
    std::optional<std::string> name;        // localised name
    std::string executable;                 // resolved path of its program
    bool terminated = false;
    bool regular = false;                   // shows up as an application (has windows or an entry)
};

class Applications {
public:
    virtual ~Applications() = default;
    virtual std::vector<RunningApp> running() = 0;
    virtual std::optional<RunningApp> running_app(Pid pid) = 0;
    // Folders searched for desktop files, in order of precedence.
    virtual std::vector<std::string> entry_folders() = 0;
    virtual std::optional<DesktopEntry> read_entry(const std::string& path) = 0;
    // Starts the application without raising it; answers its process. Throws std::runtime_error.
    virtual Pid launch(const DesktopEntry& entry) = 0;
};

// ---------------------------------------------------------------- accessibility

class Element;
using ElementPtr = std::shared_ptr<Element>;

// A value as accessibility reports it: nothing, text or a number.
using AXValue = std::variant<std::monostate, std::string, double>;

// The batched read of one element.
struct ElementInfo {
    std::optional<std::string> role;        // raw role in the AX vocabulary ("AXButton")
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::optional<std::string> description;
    AXValue value;
    std::optional<bool> enabled;
    std::optional<bool> selected;
    std::optional<std::string> identifier;
    std::optional<std::vector<ElementPtr>> children;
    std::optional<std::vector<ElementPtr>> visible_rows;
};

struct TextRange {
    std::int64_t location = 0;   // UTF-16 code units
    std::int64_t length = 0;
    bool operator==(const TextRange&) const = default;
};

// A live handle into another application's accessibility tree. Every call may block until the
// application answers or the handle's time-out passes; a failed or timed-out read answers nothing.
class Element {
public:
    virtual ~Element() = default;
    virtual bool equals(const Element& other) const = 0;
    virtual std::size_t hash() const = 0;
    virtual void set_timeout(double seconds) = 0;

    virtual std::optional<Pid> pid() = 0;
    virtual std::optional<ElementInfo> read() = 0;
    virtual std::optional<std::string> role() = 0;
    virtual std::optional<std::string> subrole() = 0;
    virtual std::optional<std::string> title() = 0;
    virtual std::optional<std::string> description() = 0;
    virtual AXValue value() = 0;
    virtual std::optional<bool> enabled() = 0;
    virtual std::optional<bool> selected() = 0;
    virtual std::optional<bool> focused() = 0;
    virtual std::optional<bool> modal() = 0;
    virtual std::optional<bool> minimized() = 0;
    virtual std::optional<std::vector<ElementPtr>> children() = 0;
    virtual ElementPtr parent() = 0;
    virtual ElementPtr window() = 0;                            // the window it lies in
    virtual std::optional<WindowNumber> window_number() = 0;     // of a window element
    virtual std::optional<Rect> frame() = 0;
    // Role-specific children used when the plain list is missing ("AXContents", "AXRows", ...).
    virtual std::optional<std::vector<ElementPtr>> children_for(const std::string& attribute, std::size_t limit,
                                                               std::size_t* total) = 0;
    virtual std::optional<std::vector<std::string>> actions() = 0;
    // 0 on success, otherwise an accessibility status code.
    virtual int perform(const std::string& action) = 0;
    virtual std::optional<bool> is_settable(const std::string& attribute) = 0;   // "AXValue", "AXSelected" ...
    virtual bool set_value(const std::string& text) = 0;
    virtual bool set_selected(bool selected) = 0;
    virtual bool set_focused(bool focused) = 0;
    virtual bool set_minimized(bool minimized) = 0;
    virtual std::optional<TextRange> selected_text_range() = 0;
    virtual bool set_selected_text_range(TextRange range) = 0;

    // Application elements only.
    virtual std::optional<std::vector<ElementPtr>> windows() = 0;
    virtual std::optional<std::vector<ElementPtr>> sheets() = 0;
    virtual ElementPtr focused_window() = 0;
    virtual ElementPtr main_window() = 0;
    virtual ElementPtr menu_bar() = 0;
    virtual ElementPtr focused_element() = 0;
    virtual std::optional<bool> focused_window_settable() = 0;
    virtual bool set_focused_window(const ElementPtr& window) = 0;
    virtual bool set_frontmost() = 0;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;
    virtual bool available() = 0;                        // the accessibility bus answers
    virtual ElementPtr application(Pid pid) = 0;
    virtual ElementPtr element_at(Point p, double timeoutSeconds) = 0;
};

// ---------------------------------------------------------------- input

enum class MouseButton { Left, Right, Middle };

// Modifier flags of synthetic events.
enum ModifierFlag : std::uint64_t {
    kModCommand = 1u << 0,    // Ctrl on Linux keyboards is what the design calls Command
    kModControl = 1u << 1,    // Super
    kModOption = 1u << 2,     // Alt
    kModShift = 1u << 3,
    kModFunction = 1u << 4,
};

struct PointerEvent {
    enum class Kind { Down, Up, Move, Drag, Scroll } kind = Kind::Move;
    Point location;
    MouseButton button = MouseButton::Left;
    int click_count = 1;
    std::uint64_t modifiers = 0;
    int scroll_dx = 0;  // pixels; positive scrolls left
    int scroll_dy = 0;  // pixels; positive scrolls up
};

struct KeyEvent {
    bool down = true;
    bool flags_changed = false;      // a modifier key's own press or release
    std::uint16_t key_code = 0;      // the helper's key table code
    std::uint64_t modifiers = 0;
    std::u16string text;             // characters the event types, when set
};

// Where one event goes: into the session like real input (foreground) or to one window of one
// process without raising it (background).
struct EventTarget {
    bool foreground = true;
    Pid pid = 0;
    WindowNumber window = 0;
    Rect window_bounds;
    std::int64_t marker = 0;         // the helper's own mark, so its events are never the user's
};

class InputPoster {
public:
    virtual ~InputPoster() = default;
    virtual bool can_post() = 0;
    virtual bool can_post_to_window() = 0;   // background delivery exists on this display
    // Throw std::runtime_error when the event cannot be made or posted.
    virtual void post_pointer(const PointerEvent& event, const EventTarget& target) = 0;
    virtual void post_key(const KeyEvent& event, const EventTarget& target) = 0;
};

// The user's own input, as the monitor sees it.
struct MonitoredEvent {
    int type = 0;                    // 1 left down, 3 right down, 5 moved, 10 key down, 22 scroll, 25 other down
    double timestamp = 0;            // seconds of system uptime
    Pid source_pid = -1;
    Pid target_pid = 0;
    WindowNumber window_number = 0;
    std::int64_t user_data = 0;      // the marker of synthetic events
    double hid_age = -1;             // seconds since the last hardware event of the type
};

class InputMonitor {
public:
    virtual ~InputMonitor() = default;
    // The handler may run on any thread. Answers nothing when monitoring cannot start.
    virtual std::optional<std::uint64_t> install(std::function<void(const MonitoredEvent&)> handler) = 0;
    virtual void remove(std::uint64_t token) = 0;
};

// ---------------------------------------------------------------- capture

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;   // width * height * 3, rows top to bottom
};

class CaptureError : public std::runtime_error {
public:
    enum class Kind { WindowUnavailable, WindowChanged, Failed };
    CaptureError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class WindowCapture {
public:
    virtual ~WindowCapture() = default;
    virtual bool permitted() = 0;
    // The window's picture scaled by `scale` (at most 1), without cursor or shadow and without the
    // helper's own overlay windows. Throws CaptureError.
    virtual Image capture_window(WindowNumber window, double scale) = 0;
};

// ---------------------------------------------------------------- clipboard

struct ClipboardItem {
    // (type, data); data nothing when the owner promised the type but does not deliver it.
    std::vector<std::pair<std::string, std::optional<std::string>>> representations;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::int64_t change_count() = 0;
    virtual std::vector<ClipboardItem> items() = 0;
    virtual void clear() = 0;
    virtual bool write(const std::vector<ClipboardItem>& items) = 0;
};

// ---------------------------------------------------------------- overlays

// Small windows the helper shows over other applications. They take no input, never become
// active and are left out of captures.
class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;
    virtual void place_pointer(Point tip, bool click) = 0;   // the agent pointer marker
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual std::optional<WindowNumber> number() = 0;
};

class Overlays {
public:
    virtual ~Overlays() = default;
    virtual std::unique_ptr<OverlayWindow> make_pointer_window() = 0;
};

// ---------------------------------------------------------------- permissions

class Permissions {
public:
    virtual ~Permissions() = default;
    virtual bool accessibility() = 0;
    virtual bool screen_capture() = 0;
    virtual bool event_input() = 0;
    // Linux grants these through the session itself; a request only re-checks.
    virtual void request_accessibility() = 0;
    virtual void request_screen_capture() = 0;
    virtual void request_event_input() = 0;
};

// ---------------------------------------------------------------- the whole desktop

struct Desktop {
    ProcessTable* processes = nullptr;
    WindowServer* windows = nullptr;
    Applications* applications = nullptr;
    Accessibility* accessibility = nullptr;
    InputPoster* input = nullptr;
    InputMonitor* monitor = nullptr;
    WindowCapture* capture = nullptr;
    Clipboard* clipboard = nullptr;
    Overlays* overlays = nullptr;
    Permissions* permissions = nullptr;
};

}  // namespace platform::desktop
