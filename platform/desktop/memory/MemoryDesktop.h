#pragma once
// A scripted desktop for tests: processes, applications, windows, accessibility trees, displays,
// the clipboard and permissions are plain data the test sets; every posted event is recorded.
// Single-threaded: tests drive it from the main thread only.

#include "platform/desktop/Desktop.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::desktop::memory {

// One node of a scripted accessibility tree.
struct Node {
    std::string role = "AXGroup";
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::optional<std::string> description;
    AXValue value;
    std::optional<bool> enabled;
    std::optional<bool> selected;
    std::optional<bool> focused;
    std::optional<bool> modal;
    std::optional<bool> minimized;
    std::optional<std::string> identifier;
    std::optional<Rect> frame;
    std::vector<std::string> actions;
    std::vector<std::shared_ptr<Node>> children;
    std::weak_ptr<Node> parent;
    std::optional<WindowNumber> window_number;  // for window nodes
    Pid pid = 0;
    bool value_settable = false;
    bool selected_settable = false;
    bool accepts_focus = true;
    int action_status = 0;                      // what performing an action answers
    std::optional<TextRange> selection;         // of a text field
    bool unreadable = false;                    // batched reads fail
    std::function<void(Node&, const std::string& action)> on_action;

    std::shared_ptr<Node> add(std::shared_ptr<Node> child);
};
using NodePtr = std::shared_ptr<Node>;
NodePtr make_node(std::string role, std::optional<std::string> title = std::nullopt);

// One scripted application process with its accessibility root.
struct App {
    RunningApp info;
    NodePtr root;                 // role AXApplication; its children are the window nodes
    NodePtr focused_window;
    NodePtr main_window;
    NodePtr menu_bar;
    NodePtr focused_element;
};

struct RecordedPointer {
    PointerEvent event;
    EventTarget target;
};
struct RecordedKey {
    KeyEvent event;
    EventTarget target;
};

class MemoryOverlayWindow;

class MemoryDesktop final : public ProcessTable,
                            public WindowServer,
                            public Applications,
                            public Accessibility,
                            public InputPoster,
                            public InputMonitor,
                            public WindowCapture,
                            public Clipboard,
                            public Overlays,
                            public Permissions {
public:
    MemoryDesktop();
    Desktop desktop();

    // ---- script
    void add_process(Pid pid, std::string executable, std::uint64_t start = 1, Pid parent = 1);
    void end_process(Pid pid);                                // it no longer exists
    void restart_process(Pid pid, std::uint64_t newStart);    // same pid, another instance
    App& add_app(Pid pid, std::string name, std::optional<std::string> app_id = std::nullopt,
                std::string executable = "/usr/bin/app");
    App* app(Pid pid);
    void add_entry(DesktopEntry entry);                       // an installed desktop file
    std::vector<std::string> folders;                        // entry_folders()
    // A window of `pid` in the window list (front most first) and its accessibility node.
    NodePtr add_window(Pid pid, WindowNumber id, Rect bounds, std::string title = "", bool on_screen = true,
                      int layer = 0);
    WindowInfo* window_info(WindowNumber id);
    void remove_window(WindowNumber id);
    void move_window(WindowNumber id, Rect bounds);

    std::vector<WindowInfo> window_list;
    std::vector<Rect> display_list{{0, 0, 1920, 1080}};
    bool displays_readable = true;
    bool locked = false;
    Point pointer{10, 10};
    std::optional<Pid> frontmost;
    bool activate_raises_frontmost = true;
    std::vector<std::pair<Pid, std::optional<WindowNumber>>> activations;
    std::function<Pid(const DesktopEntry&)> launcher;        // launch(); throws when unset

    // Input
    bool posting = true;
    bool window_posting = true;
    std::vector<RecordedPointer> pointer_events;
    std::vector<RecordedKey> key_events;
    std::function<void(const PointerEvent&, const EventTarget&)> on_pointer;
    std::function<void(const KeyEvent&, const EventTarget&)> on_key;  // default: edits the focused field
    bool monitor_available = true;
    void emit_user_event(const MonitoredEvent& event);         // to every installed handler
    std::size_t monitor_count() const { return monitors_.size(); }

    // Capture
    bool capture_permitted = true;
    std::deque<CaptureError> capture_failures;               // thrown by the next captures, in order
    std::function<void(WindowNumber)> on_capture;            // runs before a capture answers
    int capture_count = 0;

    // Clipboard
    std::vector<ClipboardItem> clipboard_items;
    std::int64_t clipboard_changes = 0;
    bool clipboard_writable = true;

    // Overlays
    std::vector<MemoryOverlayWindow*> overlays;
    WindowNumber next_overlay_number = 9000;

    // Permissions
    bool accessibility_granted = true;
    bool screen_capture_granted = true;
    bool event_input_granted = true;
    std::vector<std::string> permission_requests;

    // ProcessTable
    std::optional<std::uint64_t> start_identity(Pid pid) override;
    std::optional<Pid> parent_pid(Pid pid) override;
    std::optional<std::string> executable(Pid pid) override;
    Pid self_pid() override { return self_pid_; }
    Pid self_pid_ = 4242;

    // WindowServer
    std::optional<std::vector<WindowInfo>> windows(bool onScreenOnly) override;
    std::optional<WindowInfo> window(WindowNumber id) override;
    std::optional<std::vector<Rect>> displays() override;
    bool screen_locked() override { return locked; }
    std::optional<Point> pointer_location() override { return pointer; }
    std::optional<Pid> frontmost_pid() override { return frontmost; }
    bool activate(Pid pid, std::optional<WindowNumber> window) override;
    bool set_minimized(WindowNumber window, bool minimized) override;

    // Applications
    std::vector<RunningApp> running() override;
    std::optional<RunningApp> running_app(Pid pid) override;
    std::vector<std::string> entry_folders() override { return folders; }
    std::optional<DesktopEntry> read_entry(const std::string& path) override;
    Pid launch(const DesktopEntry& entry) override;

    // Accessibility
    bool available() override { return accessibility_granted; }
    ElementPtr application(Pid pid) override;
    ElementPtr element_at(Point p, double timeoutSeconds) override;
    ElementPtr element(const NodePtr& node);

    // InputPoster
    bool can_post() override { return posting && event_input_granted; }
    bool can_post_to_window() override { return window_posting; }
    void post_pointer(const PointerEvent& event, const EventTarget& target) override;
    void post_key(const KeyEvent& event, const EventTarget& target) override;

    // InputMonitor
    std::optional<std::uint64_t> install(std::function<void(const MonitoredEvent&)> handler) override;
    void remove(std::uint64_t token) override;

    // WindowCapture
    bool permitted() override { return capture_permitted && screen_capture_granted; }
    Image capture_window(WindowNumber window, double scale) override;

    // Clipboard
    std::int64_t change_count() override { return clipboard_changes; }
    std::vector<ClipboardItem> items() override { return clipboard_items; }
    void clear() override;
    bool write(const std::vector<ClipboardItem>& items) override;

    // Overlays
    std::unique_ptr<OverlayWindow> make_pointer_window() override;

    // Permissions
    bool accessibility() override { return accessibility_granted; }
    bool screen_capture() override { return screen_capture_granted; }
    bool event_input() override { return event_input_granted; }
    void request_accessibility() override { permission_requests.push_back("accessibility"); }
    void request_screen_capture() override { permission_requests.push_back("screenRecording"); }
    void request_event_input() override { permission_requests.push_back("event_input"); }

private:
    struct Proc {
        std::string executable;
        std::uint64_t start;
        Pid parent;
    };
    std::map<Pid, Proc> processes_;
    std::map<Pid, App> apps_;
    std::map<std::string, DesktopEntry> entries_;
    std::map<std::uint64_t, std::function<void(const MonitoredEvent&)>> monitors_;
    std::uint64_t next_monitor_ = 1;
    void type_into_focused(const KeyEvent& event, const EventTarget& target);
};

class MemoryOverlayWindow final : public OverlayWindow {
public:
    explicit MemoryOverlayWindow(MemoryDesktop& desktop, WindowNumber number);
    ~MemoryOverlayWindow() override;
    void place_pointer(Point tip, bool click) override;
    void hide() override { visible = false; }
    void close() override {
        visible = false;
        closed = true;
    }
    std::optional<WindowNumber> number() override { return number_; }

    bool visible = false;
    bool closed = false;
    Point tip;
    bool click = false;
    int placements = 0;

private:
    MemoryDesktop& desktop_;
    WindowNumber number_;
};

}  // namespace platform::desktop::memory
