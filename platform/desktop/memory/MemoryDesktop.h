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
    std::optional<WindowNumber> windowNumber;   // for window nodes
    Pid pid = 0;
    bool valueSettable = false;
    bool selectedSettable = false;
    bool acceptsFocus = true;
    int actionStatus = 0;                       // what performing an action answers
    std::optional<TextRange> selection;         // of a text field
    bool unreadable = false;                    // batched reads fail
    std::function<void(Node&, const std::string& action)> onAction;

    std::shared_ptr<Node> add(std::shared_ptr<Node> child);
};
using NodePtr = std::shared_ptr<Node>;
NodePtr makeNode(std::string role, std::optional<std::string> title = std::nullopt);

// One scripted application process with its accessibility root.
struct App {
    RunningApp info;
    NodePtr root;                 // role AXApplication; its children are the window nodes
    NodePtr focusedWindow;
    NodePtr mainWindow;
    NodePtr menuBar;
    NodePtr focusedElement;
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
    void addProcess(Pid pid, std::string executable, std::uint64_t start = 1, Pid parent = 1);
    void endProcess(Pid pid);                                // it no longer exists
    void restartProcess(Pid pid, std::uint64_t newStart);    // same pid, another instance
    App& addApp(Pid pid, std::string name, std::optional<std::string> appId = std::nullopt,
                std::string executable = "/usr/bin/app");
    App* app(Pid pid);
    void addEntry(DesktopEntry entry);                       // an installed desktop file
    std::vector<std::string> folders;                        // entryFolders()
    // A window of `pid` in the window list (front most first) and its accessibility node.
    NodePtr addWindow(Pid pid, WindowNumber id, Rect bounds, std::string title = "", bool onScreen = true,
                      int layer = 0);
    WindowInfo* windowInfo(WindowNumber id);
    void removeWindow(WindowNumber id);
    void moveWindow(WindowNumber id, Rect bounds);

    std::vector<WindowInfo> windowList;
    std::vector<Rect> displayList{{0, 0, 1920, 1080}};
    bool displaysReadable = true;
    bool locked = false;
    Point pointer{10, 10};
    std::optional<Pid> frontmost;
    bool activateRaisesFrontmost = true;
    std::vector<std::pair<Pid, std::optional<WindowNumber>>> activations;
    std::function<Pid(const DesktopEntry&)> launcher;        // launch(); throws when unset

    // Input
    bool posting = true;
    bool windowPosting = true;
    std::vector<RecordedPointer> pointerEvents;
    std::vector<RecordedKey> keyEvents;
    std::function<void(const PointerEvent&, const EventTarget&)> onPointer;
    std::function<void(const KeyEvent&, const EventTarget&)> onKey;   // default: edits the focused field
    bool monitorAvailable = true;
    void emitUserEvent(const MonitoredEvent& event);         // to every installed handler
    std::size_t monitorCount() const { return monitors_.size(); }

    // Capture
    bool capturePermitted = true;
    std::deque<CaptureError> captureFailures;                // thrown by the next captures, in order
    std::function<void(WindowNumber)> onCapture;             // runs before a capture answers
    int captureCount = 0;

    // Clipboard
    std::vector<ClipboardItem> clipboardItems;
    std::int64_t clipboardChanges = 0;
    bool clipboardWritable = true;

    // Overlays
    std::vector<MemoryOverlayWindow*> overlays;
    WindowNumber nextOverlayNumber = 9000;

    // Permissions
    bool accessibilityGranted = true;
    bool screenCaptureGranted = true;
    bool eventInputGranted = true;
    std::vector<std::string> permissionRequests;

    // ProcessTable
    std::optional<std::uint64_t> startIdentity(Pid pid) override;
    std::optional<Pid> parentPid(Pid pid) override;
    std::optional<std::string> executable(Pid pid) override;
    Pid selfPid() override { return selfPid_; }
    Pid selfPid_ = 4242;

    // WindowServer
    std::optional<std::vector<WindowInfo>> windows(bool onScreenOnly) override;
    std::optional<WindowInfo> window(WindowNumber id) override;
    std::optional<std::vector<Rect>> displays() override;
    bool screenLocked() override { return locked; }
    std::optional<Point> pointerLocation() override { return pointer; }
    std::optional<Pid> frontmostPid() override { return frontmost; }
    bool activate(Pid pid, std::optional<WindowNumber> window) override;
    bool setMinimized(WindowNumber window, bool minimized) override;

    // Applications
    std::vector<RunningApp> running() override;
    std::optional<RunningApp> runningApp(Pid pid) override;
    std::vector<std::string> entryFolders() override { return folders; }
    std::optional<DesktopEntry> readEntry(const std::string& path) override;
    Pid launch(const DesktopEntry& entry) override;

    // Accessibility
    bool available() override { return accessibilityGranted; }
    ElementPtr application(Pid pid) override;
    ElementPtr elementAt(Point p, double timeoutSeconds) override;
    ElementPtr element(const NodePtr& node);

    // InputPoster
    bool canPost() override { return posting && eventInputGranted; }
    bool canPostToWindow() override { return windowPosting; }
    void postPointer(const PointerEvent& event, const EventTarget& target) override;
    void postKey(const KeyEvent& event, const EventTarget& target) override;

    // InputMonitor
    std::optional<std::uint64_t> install(std::function<void(const MonitoredEvent&)> handler) override;
    void remove(std::uint64_t token) override;

    // WindowCapture
    bool permitted() override { return capturePermitted && screenCaptureGranted; }
    Image captureWindow(WindowNumber window, double scale) override;

    // Clipboard
    std::int64_t changeCount() override { return clipboardChanges; }
    std::vector<ClipboardItem> items() override { return clipboardItems; }
    void clear() override;
    bool write(const std::vector<ClipboardItem>& items) override;

    // Overlays
    std::unique_ptr<OverlayWindow> makePointerWindow() override;

    // Permissions
    bool accessibility() override { return accessibilityGranted; }
    bool screenCapture() override { return screenCaptureGranted; }
    bool eventInput() override { return eventInputGranted; }
    void requestAccessibility() override { permissionRequests.push_back("accessibility"); }
    void requestScreenCapture() override { permissionRequests.push_back("screenRecording"); }
    void requestEventInput() override { permissionRequests.push_back("eventInput"); }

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
    std::uint64_t nextMonitor_ = 1;
    void typeIntoFocused(const KeyEvent& event, const EventTarget& target);
};

class MemoryOverlayWindow final : public OverlayWindow {
public:
    explicit MemoryOverlayWindow(MemoryDesktop& desktop, WindowNumber number);
    ~MemoryOverlayWindow() override;
    void placePointer(Point tip, bool click) override;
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
