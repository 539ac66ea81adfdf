#pragma once
// The real session on X11 (XCB): the window list and window-manager requests through EWMH,
// displays through RandR, synthetic input through XTest (foreground) and events sent to a window
// (background), the user's own input through XInput2 raw events, window pictures through
// Composite, the clipboard through selections, and applications from desktop files and /proc.
// Accessibility comes from the atspi/ backend; overlays from the program's Qt windows.

#include "platform/desktop/Desktop.h"

#include <memory>
#include <string>

namespace platform::desktop::x11 {

class X11Session;

// The whole real desktop. `accessibility` and `overlays` are provided by their own backends.
class SessionDesktop {
public:
    SessionDesktop();
    ~SessionDesktop();
    SessionDesktop(const SessionDesktop&) = delete;
    SessionDesktop& operator=(const SessionDesktop&) = delete;

    bool connected() const;
    Desktop desktop(Accessibility* accessibility, Overlays* overlays);
    // The top-level window (owner pid and frame) that accessibility reports by its extents.
    std::optional<WindowNumber> window_at(Pid pid, const Rect& frame);
    // When the helper still owns the clipboard: the session's clipboard manager, or `keeper` (a
    // program reading the items on its standard input), keeps it after the helper exits.
    void hand_over_clipboard(const std::vector<std::string>& keeper);
    // Synthetic input of this process is reported by the input monitor with this marker.
    void set_event_marker(std::int64_t marker);
    bool raise(Pid pid, std::optional<WindowNumber> window);

private:
    std::unique_ptr<X11Session> session_;
};

// Reads one desktop file; nothing unless it is an application entry.
std::optional<DesktopEntry> read_desktop_entry(const std::string& path, const std::vector<std::string>& folders);
// $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder.
std::vector<std::string> application_folders();

}  // namespace platform::desktop::x11
