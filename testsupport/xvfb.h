#pragma once
// A private X server for tests that open windows, on a display number it picks itself.

#include "platform/process/process.h"
#include "testsupport/env_guard.h"

#include <chrono>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace testsupport {

class Xvfb {
public:
    Xvfb() {
        platform::process::SpawnOptions options;
        options.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        options.stdout_mode = platform::process::Stdio::Pipe;
        options.stderr_mode = platform::process::Stdio::Null;
        options.new_process_group = true;
        child_ = platform::process::spawn(options);
        std::string number;
        char c;
        while (::read(child_.stdout_fd(), &c, 1) == 1 && c != '\n') number += c;
        display_ = ":" + number;
    }
    ~Xvfb() {
        child_.signal_group(SIGTERM);
        child_.wait();
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N"; empty when the server did not start.
    const std::string& display() const { return display_; }

private:
    platform::process::Child child_;
    std::string display_;
};

// The X id of the first visible window on `display` whose name matches `name_pattern`, once one is
// mapped; empty when none is within `limit`. A search can end early and empty when a window goes
// away under it (an X error), so it is asked again until the limit.
inline std::string wait_for_window(const std::string& display, const std::string& name_pattern,
                                   std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 1) return "";
        platform::process::SpawnOptions options;
        options.argv = {"xdotool", "search", "--sync", "--onlyvisible", "--name", name_pattern};
        options.env_set = {{"DISPLAY", display}};
        try {
            auto out = platform::process::run(options, left).out;
            if (auto id = out.substr(0, out.find('\n')); !id.empty()) return id;
        } catch (const std::system_error&) {
            return "";  // none was mapped in time
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A private X server that GTK in this process uses: DISPLAY names it, Wayland is out of the way,
// for the life of the object.
class GtkOnXvfb {
public:
    GtkOnXvfb() { env_.set("DISPLAY", xvfb_.display()).unset("WAYLAND_DISPLAY").set("GDK_BACKEND", "x11"); }
    const std::string& display() const { return xvfb_.display(); }

private:
    Xvfb xvfb_;
    EnvGuard env_;
};

}  // namespace testsupport
