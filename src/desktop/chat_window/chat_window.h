#pragma once
// Detached chat windows: web-view windows labelled "chat:<id>" beside the main window, each
// loading the same user interface, which learns the chat from the label. The windowing itself is
// the shell's; this module keeps the rules and reaches the shell through `WindowShell`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::chat_window {

inline constexpr std::string_view kLabelPrefix = "chat:";
inline constexpr std::string_view kProductName = "Klavora";
inline constexpr std::string_view kChangedEvent = "detached-windows:changed";

struct Rgba {
    std::uint8_t r, g, b, a;
};

struct WindowSpec {
    std::string label, url, title;
    double width = 680, height = 840;
    double min_width = 600, min_height = 680;
    double controls_x = 12, controls_y = 14;  // inset of the window controls
    Rgba background{20, 17, 16, 255};
};

// What the shell provides. Each call throws std::exception with the shell's message on failure.
// Implementations must be callable from a command body (the user-interface thread for inline commands).
class WindowShell {
public:
    virtual ~WindowShell() = default;
    virtual bool exists(const std::string& label) = 0;
    virtual void build(const WindowSpec& window_spec) = 0;
    virtual void set_title(const std::string& label, const std::string& title) = 0;
    virtual void unminimize(const std::string& label) = 0;
    virtual void show(const std::string& label) = 0;
    virtual void focus(const std::string& label) = 0;
    // Posts a close request to the window through the event loop; the window closes later.
    virtual void request_close(const std::string& label) = 0;
    // The labels of every web-view window.
    virtual std::vector<std::string> labels() = 0;
    // Sends an event with a JSON payload to every window.
    virtual void broadcast(const std::string& event, const std::string& payload_json) = 0;
};

std::string window_title_for(const std::optional<std::string>& title);
void open_chat_window(WindowShell& shell, std::string_view chat_id, const std::optional<std::string>& title);
void set_chat_window_title(WindowShell& shell, std::string_view chat_id, const std::optional<std::string>& title);
void close_chat_window(WindowShell& shell, std::string_view chat_id);
std::vector<std::string> detached_chat_ids(WindowShell& shell);
// Broadcasts the current list; for the shell's window-destroyed hook too.
void announce(WindowShell& shell);

}  // namespace klavora::chat_window
