#include "KlavoraRodariraZuv/tests/DesktopSuite.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace rodarira::test_support {

namespace {
std::string readLineFrom(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

constexpr auto kDeadline = std::chrono::seconds(15);

// The accessibility bus answers its address on the session bus.
bool waitForAccessibilityBus(const std::string& address) {
    auto until = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < until) {
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
        if (bus) {
            GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                          "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                          G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
            g_clear_error(&error);
            g_object_unref(bus);
            if (reply) {
                g_variant_unref(reply);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The window manager announces itself on the root window.
bool waitForWindowManager(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    auto* root = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    bool found = false;
    auto until = std::chrono::steady_clock::now() + kDeadline;
    while (atom && !found && std::chrono::steady_clock::now() < until) {
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root->root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                                             nullptr);
        found = reply && xcb_get_property_value_length(reply) == 4;
        free(reply);
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    free(atom);
    xcb_disconnect(c);
    return found;
}

}  // namespace

RealDesktop::RealDesktop() {
    if (xvfb_.display().empty() || xvfb_.display() == ":") return;
    env_["DISPLAY"] = xvfb_.display();
    platform::process::SpawnOptions dbus;
    dbus.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
    dbus.stdout_mode = platform::process::Stdio::Pipe;
    dbus.stderr_mode = platform::process::Stdio::Null;
    dbus.new_process_group = true;
    auto bus = platform::process::spawn(dbus);
    env_["DBUS_SESSION_BUS_ADDRESS"] = readLineFrom(bus.stdout_fd());
    services_.push_back(std::move(bus));
    if (env_["DBUS_SESSION_BUS_ADDRESS"].empty()) return;
    services_.push_back(start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}));
    services_.push_back(start({"openbox"}));
    ready_ = waitForAccessibilityBus(env_["DBUS_SESSION_BUS_ADDRESS"]) && waitForWindowManager(env_["DISPLAY"]);
}

RealDesktop::~RealDesktop() {
    for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
        it->signal_group(SIGTERM);
        it->signal(SIGTERM);
        if (!it->wait_for(std::chrono::seconds(5))) {
            it->signal_group(SIGKILL);
            it->signal(SIGKILL);
            it->wait();
        }
    }
}

platform::process::Child RealDesktop::start(std::vector<std::string> argv, bool pipes,
                                            std::map<std::string, std::string> extra) {
    platform::process::SpawnOptions o;
    o.argv = std::move(argv);
    o.env_set = env_;
    for (auto& [k, v] : extra) o.env_set[k] = v;
    o.stdin_mode = pipes ? platform::process::Stdio::Pipe : platform::process::Stdio::Null;
    o.stdout_mode = pipes ? platform::process::Stdio::Pipe : platform::process::Stdio::Null;
    o.stderr_mode = platform::process::Stdio::Null;
    o.new_process_group = true;
    return platform::process::spawn(o);
}

}  // namespace rodarira::test_support
