#pragma once
// Synthetic input on X11: XTest into the session (foreground) and events sent to one window
// (background); and the monitor of the user's own input through XInput2 raw events, in which the
// helper's XTest input is recognised by its source device.

#include "platform/desktop/Desktop.h"

#include <xcb/xcb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform::desktop::x11 {

class X11Input final : public InputPoster {
public:
    X11Input(xcb_connection_t* unused, xcb_window_t root);
    ~X11Input() override;
    bool can_post() override;
    bool can_post_to_window() override { return c_ != nullptr; }
    void post_pointer(const PointerEvent& event, const EventTarget& target) override;
    void post_key(const KeyEvent& event, const EventTarget& target) override;

    // The keysym of one of the helper's key codes.
    static std::uint32_t keysym_for(std::uint16_t key_code);

private:
    struct Key {
        xcb_keycode_t code = 0;
        bool shift = false;
    };
    std::optional<Key> keycode_for(std::uint32_t keysym);
    std::optional<Key> spare_keycode_for(std::uint32_t keysym);
    void load_keymap();
    void sync();
    void fake(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);
    std::uint16_t state_mask(std::uint64_t modifiers) const;
    void press_modifiers(std::uint64_t flags);
    void release_modifiers();

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    bool xtest_ = false;
    xcb_keycode_t min_keycode_ = 8, max_keycode_ = 255;
    std::uint8_t per_keycode_ = 0;
    std::vector<xcb_keysym_t> keymap_;
    std::optional<xcb_keycode_t> spare_;
    std::set<std::uint64_t> held_flags_;          // modifier flags this poster holds down
    std::vector<xcb_keycode_t> auto_modifiers_;   // modifiers pressed for the current key
    std::uint16_t button_state_ = 0;
};

class X11InputMonitor final : public InputMonitor {
public:
    X11InputMonitor();
    ~X11InputMonitor() override;
    std::optional<std::uint64_t> install(std::function<void(const MonitoredEvent&)> handler) override;
    void remove(std::uint64_t token) override;
    // The value synthetic (XTest) events are reported with, so that the controller recognises them.
    void set_synthetic_marker(std::int64_t marker) { marker_ = marker; }

private:
    bool start();
    void stop();
    void run();
    std::mutex mutex_;
    std::map<std::uint64_t, std::function<void(const MonitoredEvent&)>> handlers_;
    std::uint64_t next_ = 1;
    xcb_connection_t* c_ = nullptr;
    std::uint8_t xi_opcode_ = 0;
    std::set<std::uint16_t> xtest_devices_;
    std::thread thread_;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> marker_{0};
};

}  // namespace platform::desktop::x11
