#include "platform/desktop/x11/X11Input.h"

#include "platform/desktop/Text.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace platform::desktop::x11 {

namespace {

constexpr std::uint16_t kShiftMask = 1, kControlMask = 4, kMod1Mask = 8, kMod4Mask = 64;

std::vector<std::uint32_t> code_points(const std::u16string& text) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

std::uint32_t keysym_for_code_point(std::uint32_t cp) {
    if (cp == '\n' || cp == '\r') return 0xff0d;
    if (cp == '\t') return 0xff09;
    if ((cp >= 0x20 && cp <= 0x7e) || (cp >= 0xa0 && cp <= 0xff)) return cp;
    return 0x01000000 | cp;
}

std::uint64_t flag_for_keysym(std::uint32_t keysym) {
    switch (keysym) {
        case 0xffe3: case 0xffe4: return kModCommand;
        case 0xffe1: case 0xffe2: return kModShift;
        case 0xffe9: case 0xffea: return kModOption;
        case 0xffeb: case 0xffec: return kModControl;
        default: return 0;
    }
}

}  // namespace

std::uint32_t X11Input::keysym_for(std::uint16_t code) {
    static const std::map<std::uint16_t, std::uint32_t> table = [] {
        std::map<std::uint16_t, std::uint32_t> t = {
            {0, 'a'},   {1, 's'},   {2, 'd'},   {3, 'f'},   {4, 'h'},   {5, 'g'},   {6, 'z'},   {7, 'x'},
            {8, 'c'},   {9, 'v'},   {11, 'b'},  {12, 'q'},  {13, 'w'},  {14, 'e'},  {15, 'r'},  {16, 'y'},
            {17, 't'},  {31, 'o'},  {32, 'u'},  {34, 'i'},  {35, 'p'},  {37, 'l'},  {38, 'j'},  {40, 'k'},
            {45, 'n'},  {46, 'm'},  {18, '1'},  {19, '2'},  {20, '3'},  {21, '4'},  {22, '6'},  {23, '5'},
            {25, '9'},  {26, '7'},  {28, '8'},  {29, '0'},  {24, '='},  {27, '-'},  {30, ']'},  {33, '['},
            {39, '\''}, {41, ';'},  {42, '\\'}, {43, ','},  {44, '/'},  {47, '.'},  {50, '`'},
            {36, 0xff0d}, {48, 0xff09}, {49, 0x20}, {51, 0xff08}, {53, 0xff1b}, {117, 0xffff}, {115, 0xff50},
            {119, 0xff57}, {116, 0xff55}, {121, 0xff56}, {123, 0xff51}, {124, 0xff53}, {125, 0xff54},
            {126, 0xff52}, {55, 0xffe3}, {56, 0xffe1}, {58, 0xffe9}, {59, 0xffeb},
            {65, 0xffae}, {67, 0xffaa}, {69, 0xffab}, {75, 0xffaf}, {76, 0xff8d}, {78, 0xffad},
        };
        const std::uint16_t fkeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                       103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
        for (std::uint32_t i = 0; i < 20; ++i) t[fkeys[i]] = 0xffbe + i;
        const std::uint16_t keypad[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        for (std::uint32_t i = 0; i < 10; ++i) t[keypad[i]] = 0xffb0 + i;
        return t;
    }();
    auto it = table.find(code);
    return it == table.end() ? 0 : it->second;
}

X11Input::X11Input(xcb_connection_t*, xcb_window_t root) : root_(root) {
    c_ = xcb_connect(nullptr, nullptr);
    if (!c_ || xcb_connection_has_error(c_)) {
        if (c_) xcb_disconnect(c_);
        c_ = nullptr;
        return;
    }
    auto* ext = xcb_get_extension_data(c_, &xcb_test_id);
    xtest_ = ext && ext->present;
    load_keymap();
}

X11Input::~X11Input() {
    if (!c_) return;
    if (spare_) {
        xcb_keysym_t none[2] = {0, 0};
        xcb_change_keyboard_mapping(c_, 1, *spare_, 2, none);
        xcb_flush(c_);
    }
    xcb_disconnect(c_);
}

bool X11Input::can_post() { return c_ && xtest_; }

void X11Input::load_keymap() {
    const auto* setup = xcb_get_setup(c_);
    min_keycode_ = setup->min_keycode;
    max_keycode_ = setup->max_keycode;
    auto* reply = xcb_get_keyboard_mapping_reply(
        c_, xcb_get_keyboard_mapping(c_, min_keycode_, static_cast<std::uint8_t>(max_keycode_ - min_keycode_ + 1)), nullptr);
    if (!reply) return;
    per_keycode_ = reply->keysyms_per_keycode;
    auto* syms = xcb_get_keyboard_mapping_keysyms(reply);
    keymap_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    free(reply);
}

std::optional<X11Input::Key> X11Input::keycode_for(std::uint32_t keysym) {
    if (!per_keycode_) return std::nullopt;
    for (int level = 0; level < 2 && level < per_keycode_; ++level)
        for (int code = min_keycode_; code <= max_keycode_; ++code) {
            auto index = static_cast<std::size_t>(code - min_keycode_) * per_keycode_ + level;
            if (index < keymap_.size() && keymap_[index] == keysym)
                return Key{static_cast<xcb_keycode_t>(code), level == 1};
        }
    // Letters are listed in lower case only; an upper-case letter is the shifted key.
    if (keysym >= 'A' && keysym <= 'Z')
        if (auto lower = keycode_for(keysym + 32)) return Key{lower->code, true};
    return std::nullopt;
}

// A character the keyboard has no key for goes through an unused key code mapped to it for the moment.
std::optional<X11Input::Key> X11Input::spare_keycode_for(std::uint32_t keysym) {
    if (!spare_) {
        for (int code = max_keycode_; code >= min_keycode_; --code) {
            bool empty = true;
            for (int level = 0; level < per_keycode_; ++level) {
                auto index = static_cast<std::size_t>(code - min_keycode_) * per_keycode_ + level;
                if (index < keymap_.size() && keymap_[index] != 0) empty = false;
            }
            if (empty) {
                spare_ = static_cast<xcb_keycode_t>(code);
                break;
            }
        }
    }
    if (!spare_) return std::nullopt;
    xcb_keysym_t syms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(c_, 1, *spare_, 2, syms);
    sync();
    // Clients learn the new mapping asynchronously.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto index = static_cast<std::size_t>(*spare_ - min_keycode_) * per_keycode_;
    if (index + 1 < keymap_.size()) {
        keymap_[index] = keysym;
        keymap_[index + 1] = keysym;
    }
    return Key{*spare_, false};
}

void X11Input::sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void X11Input::fake(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root_, x, y, 0);
}

std::uint16_t X11Input::state_mask(std::uint64_t m) const {
    std::uint16_t s = 0;
    if (m & kModShift) s |= kShiftMask;
    if (m & kModCommand) s |= kControlMask;
    if (m & kModOption) s |= kMod1Mask;
    if (m & kModControl) s |= kMod4Mask;
    return s;
}

void X11Input::press_modifiers(std::uint64_t flags) {
    const std::pair<std::uint64_t, std::uint32_t> mods[] = {
        {kModCommand, 0xffe3}, {kModShift, 0xffe1}, {kModOption, 0xffe9}, {kModControl, 0xffeb}};
    for (auto [flag, keysym] : mods) {
        if (!(flags & flag) || held_flags_.count(flag)) continue;
        if (auto key = keycode_for(keysym)) {
            fake(XCB_KEY_PRESS, key->code);
            auto_modifiers_.push_back(key->code);
        }
    }
}

void X11Input::release_modifiers() {
    for (auto it = auto_modifiers_.rbegin(); it != auto_modifiers_.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
    auto_modifiers_.clear();
}

void X11Input::post_pointer(const PointerEvent& event, const EventTarget& target) {
    if (!c_) throw std::runtime_error("no display");
    const std::uint8_t button = event.button == MouseButton::Right ? 3 : event.button == MouseButton::Middle ? 2 : 1;
    auto x = static_cast<std::int16_t>(std::lround(event.location.x));
    auto y = static_cast<std::int16_t>(std::lround(event.location.y));
    // Scroll wheels move in notches of about 40 pixels.
    auto notches = [](int d) { return std::min(10, std::max(1, static_cast<int>(std::lround(std::abs(d) / 40.0)))); };
    std::vector<std::pair<std::uint8_t, int>> wheel;
    if (event.kind == PointerEvent::Kind::Scroll) {
        if (event.scroll_dy) wheel.emplace_back(event.scroll_dy > 0 ? 4 : 5, notches(event.scroll_dy));
        if (event.scroll_dx) wheel.emplace_back(event.scroll_dx > 0 ? 6 : 7, notches(event.scroll_dx));
    }
    if (target.foreground) {
        if (!xtest_) throw std::runtime_error("XTest is unavailable");
        switch (event.kind) {
            case PointerEvent::Kind::Move:
            case PointerEvent::Kind::Drag: fake(XCB_MOTION_NOTIFY, 0, x, y); break;
            case PointerEvent::Kind::Down:
                fake(XCB_MOTION_NOTIFY, 0, x, y);
                press_modifiers(event.modifiers);
                fake(XCB_BUTTON_PRESS, button, x, y);
                break;
            case PointerEvent::Kind::Up:
                fake(XCB_BUTTON_RELEASE, button, x, y);
                release_modifiers();
                break;
            case PointerEvent::Kind::Scroll:
                fake(XCB_MOTION_NOTIFY, 0, x, y);
                for (auto [b, n] : wheel)
                    for (int i = 0; i < n; ++i) {
                        fake(XCB_BUTTON_PRESS, b);
                        fake(XCB_BUTTON_RELEASE, b);
                    }
                break;
        }
        sync();
        return;
    }
    auto window = static_cast<xcb_window_t>(target.window);
    auto ex = static_cast<std::int16_t>(std::lround(event.location.x - target.window_bounds.min_x()));
    auto ey = static_cast<std::int16_t>(std::lround(event.location.y - target.window_bounds.min_y()));
    auto send = [&](std::uint8_t type, std::uint8_t detail, std::uint16_t state, std::uint32_t mask) {
        xcb_button_press_event_t ev{};
        ev.response_type = type;
        ev.detail = detail;
        ev.time = XCB_CURRENT_TIME;
        ev.root = root_;
        ev.event = window;
        ev.child = XCB_NONE;
        ev.root_x = x;
        ev.root_y = y;
        ev.event_x = ex;
        ev.event_y = ey;
        ev.state = state;
        ev.same_screen = 1;
        auto cookie = xcb_send_event_checked(c_, 0, window, mask, reinterpret_cast<const char*>(&ev));
        if (auto* err = xcb_request_check(c_, cookie)) {
            free(err);
            throw std::runtime_error("the window refused the event");
        }
    };
    const std::uint16_t mods = state_mask(event.modifiers);
    const std::uint16_t buttonMask = static_cast<std::uint16_t>(0x100 << (button - 1));
    switch (event.kind) {
        case PointerEvent::Kind::Move: send(XCB_MOTION_NOTIFY, 0, mods | button_state_, XCB_EVENT_MASK_POINTER_MOTION); break;
        case PointerEvent::Kind::Drag:
            send(XCB_MOTION_NOTIFY, 0, mods | button_state_, XCB_EVENT_MASK_BUTTON_MOTION | XCB_EVENT_MASK_POINTER_MOTION);
            break;
        case PointerEvent::Kind::Down:
            send(XCB_BUTTON_PRESS, button, mods | button_state_, XCB_EVENT_MASK_BUTTON_PRESS);
            button_state_ |= buttonMask;
            break;
        case PointerEvent::Kind::Up:
            send(XCB_BUTTON_RELEASE, button, mods | button_state_, XCB_EVENT_MASK_BUTTON_RELEASE);
            button_state_ &= static_cast<std::uint16_t>(~buttonMask);
            break;
        case PointerEvent::Kind::Scroll:
            for (auto [b, n] : wheel)
                for (int i = 0; i < n; ++i) {
                    send(XCB_BUTTON_PRESS, b, mods, XCB_EVENT_MASK_BUTTON_PRESS);
                    send(XCB_BUTTON_RELEASE, b, mods, XCB_EVENT_MASK_BUTTON_RELEASE);
                }
            break;
    }
    xcb_flush(c_);
}

void X11Input::post_key(const KeyEvent& event, const EventTarget& target) {
    if (!c_) throw std::runtime_error("no display");
    std::vector<std::uint32_t> keysyms;
    if (!event.text.empty()) {
        for (auto cp : code_points(event.text)) keysyms.push_back(keysym_for_code_point(cp));
    } else {
        auto ks = keysym_for(event.key_code);
        if (!ks) return;   // a key this keyboard does not have (fn)
        keysyms.push_back(ks);
    }
    // A text of several code points is typed whole on the key-down.
    if (keysyms.size() > 1 && !event.down) return;
    for (auto keysym : keysyms) {
        auto key = keycode_for(keysym);
        if (!key) key = spare_keycode_for(keysym);
        if (!key) throw std::runtime_error("no key code for the character");
        const bool whole = keysyms.size() > 1;
        if (target.foreground) {
            if (!xtest_) throw std::runtime_error("XTest is unavailable");
            if (event.flags_changed) {
                auto flag = flag_for_keysym(keysym);
                fake(event.down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key->code);
                if (flag) {
                    if (event.down)
                        held_flags_.insert(flag);
                    else
                        held_flags_.erase(flag);
                }
            } else {
                std::uint64_t flags = event.modifiers;
                if (key->shift) flags |= kModShift;
                if (event.down || whole) {
                    press_modifiers(flags);
                    fake(XCB_KEY_PRESS, key->code);
                }
                if (!event.down || whole) {
                    fake(XCB_KEY_RELEASE, key->code);
                    release_modifiers();
                }
            }
            sync();
            continue;
        }
        auto window = static_cast<xcb_window_t>(target.window);
        std::uint16_t state = state_mask(event.modifiers);
        if (key->shift && !event.flags_changed) state |= kShiftMask;
        auto send = [&](std::uint8_t type) {
            xcb_key_press_event_t ev{};
            ev.response_type = type;
            ev.detail = key->code;
            ev.time = XCB_CURRENT_TIME;
            ev.root = root_;
            ev.event = window;
            ev.child = XCB_NONE;
            ev.state = state;
            ev.same_screen = 1;
            auto mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
            auto cookie = xcb_send_event_checked(c_, 0, window, mask, reinterpret_cast<const char*>(&ev));
            if (auto* err = xcb_request_check(c_, cookie)) {
                free(err);
                throw std::runtime_error("the window refused the event");
            }
        };
        if (event.down || whole) send(XCB_KEY_PRESS);
        if (!event.down || whole) send(XCB_KEY_RELEASE);
    }
}

// ---------------------------------------------------------------- the user's own input

X11InputMonitor::X11InputMonitor() = default;

X11InputMonitor::~X11InputMonitor() { stop(); }

std::optional<std::uint64_t> X11InputMonitor::install(std::function<void(const MonitoredEvent&)> handler) {
    std::lock_guard lock(mutex_);
    if (handlers_.empty() && !start()) return std::nullopt;
    auto token = next_++;
    handlers_[token] = std::move(handler);
    return token;
}

void X11InputMonitor::remove(std::uint64_t token) {
    bool empty;
    {
        std::lock_guard lock(mutex_);
        handlers_.erase(token);
        empty = handlers_.empty();
    }
    if (empty) stop();
}

bool X11InputMonitor::start() {
    if (thread_.joinable()) return true;
    c_ = xcb_connect(nullptr, nullptr);
    if (!c_ || xcb_connection_has_error(c_)) {
        if (c_) xcb_disconnect(c_);
        c_ = nullptr;
        return false;
    }
    auto* ext = xcb_get_extension_data(c_, &xcb_input_id);
    if (!ext || !ext->present) {
        xcb_disconnect(c_);
        c_ = nullptr;
        return false;
    }
    xi_opcode_ = ext->major_opcode;
    auto* version = xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr);
    bool ok = version && version->major_version >= 2;
    free(version);
    if (!ok) {
        xcb_disconnect(c_);
        c_ = nullptr;
        return false;
    }
    // The helper's own input arrives from the XTest devices.
    xtest_devices_.clear();
    if (auto* devices = xcb_input_xi_query_device_reply(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr)) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem; xcb_input_xi_device_info_next(&it)) {
            std::string name(xcb_input_xi_device_info_name(it.data),
                             static_cast<std::size_t>(xcb_input_xi_device_info_name_length(it.data)));
            if (name.find("XTEST") != std::string::npos) xtest_devices_.insert(it.data->deviceid);
        }
        free(devices);
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                    XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    xcb_input_xi_select_events(c_, screen->root, 1, &selection.head);
    xcb_flush(c_);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void X11InputMonitor::stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    thread_.join();
    ::close(wake_fd_);
    wake_fd_ = -1;
    xcb_disconnect(c_);
    c_ = nullptr;
}

void X11InputMonitor::run() {
    pthread_setname_np(pthread_self(), "input-monitor");
    int fd = xcb_get_file_descriptor(c_);
    while (!stopping_) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (stopping_) break;
        while (auto* ev = xcb_poll_for_event(c_)) {
            if ((ev->response_type & 0x7f) == XCB_GE_GENERIC) {
                auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
                auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev);
                MonitoredEvent m;
                bool known = true;
                switch (ge->event_type) {
                    case XCB_INPUT_RAW_KEY_PRESS: m.type = 10; break;
                    case XCB_INPUT_RAW_MOTION: m.type = 5; break;
                    case XCB_INPUT_RAW_BUTTON_PRESS:
                        if (raw->detail == 1) m.type = 1;
                        else if (raw->detail == 3) m.type = 3;
                        else if (raw->detail >= 4 && raw->detail <= 7) m.type = 22;
                        else m.type = 25;
                        break;
                    default: known = false;
                }
                if (known && ge->extension == xi_opcode_) {
                    timespec ts{};
                    ::clock_gettime(CLOCK_BOOTTIME, &ts);
                    m.timestamp = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
                    bool synthetic = xtest_devices_.count(raw->sourceid) > 0;
                    m.user_data = synthetic ? marker_.load() : 0;
                    m.source_pid = 0;      // hardware: the kernel's devices
                    m.hid_age = 0;         // raw events are the hardware's own, delivered as they happen
                    std::vector<std::function<void(const MonitoredEvent&)>> handlers;
                    {
                        std::lock_guard lock(mutex_);
                        for (auto& [t, h] : handlers_) handlers.push_back(h);
                    }
                    for (auto& h : handlers) h(m);
                }
            }
            free(ev);
        }
        if (xcb_connection_has_error(c_)) break;
    }
}

}  // namespace platform::desktop::x11
