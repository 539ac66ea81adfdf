// KlavoraRodariraZuv: the computer-use helper. Started by the agent sidecar; one JSON request per
// line on standard input, one reply or event per line on standard output.

#include "KlavoraRodariraZuv/app/RodariraZuvMain.h"
#include "KlavoraRodariraZuv/overlays/QtOverlays.h"
#include "KlavoraRodariraZuv/trust/NativeCallerTrust.h"
#include "platform/desktop/atspi/AtspiAccessibility.h"
#include "platform/desktop/x11/X11Clipboard.h"
#include "platform/desktop/x11/X11Desktop.h"
#include "platform/folders/folders.h"
#include "platform/process/process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

#ifndef KLAVORA_HELPER_TRUST_BUILD_TREE
#define KLAVORA_HELPER_TRUST_BUILD_TREE 0
#endif

namespace {

// The helper started again by itself to keep the user's clipboard after it ended.
int keepClipboard() {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    platform::desktop::x11::X11Clipboard::serve_until_replaced(platform::desktop::x11::X11Clipboard::decode_items(text));
    return 0;
}

// How long an operation waits for its lanes: KLAVORA_OPERATION_LANE_WAIT_MS (1 ms to 15 minutes),
// else 15 seconds.
std::chrono::milliseconds laneWait() {
    const char* given = std::getenv("KLAVORA_OPERATION_LANE_WAIT_MS");
    if (!given || !*given) return std::chrono::milliseconds(15000);
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(given, &end, 10);
    if (errno != 0 || *end != '\0' || value < 1 || value > 900000) return std::chrono::milliseconds(15000);
    return std::chrono::milliseconds(value);
}

// Where the user's operation lanes and mutation journal live: KLAVORA_COORDINATION_FOLDER when it
// is an absolute path (tests keep their helpers out of the real one), else the kit's default
// (".glimmet" in the user's home as the user database records it).
std::string coordinationFolder() {
    const char* given = std::getenv("KLAVORA_COORDINATION_FOLDER");
    if (!given || given[0] != '/') return {};
    return given;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--keep-clipboard") return keepClipboard();
    using namespace rodarira;
    namespace stdfs = std::filesystem;
    TerminationSignals::blockInThisThread();

    runtime::SystemClock clock;
    runtime::Loop loop(clock);
    platform::desktop::x11::SessionDesktop session;
    platform::desktop::atspi::AtspiAccessibility accessibility(
        {[&session](platform::desktop::Pid pid, const platform::desktop::Rect& frame) { return session.window_at(pid, frame); },
         [&session](platform::desktop::Pid pid, std::optional<platform::desktop::WindowNumber> w) {
             return session.raise(pid, w);
         }});
    auto overlays = overlays::QtOverlays::create(argc, argv, loop);
    auto desktop = session.desktop(&accessibility, overlays ? overlays.get() : nullptr);

    const std::string executable = platform::process::self_executable();
    const std::string prefix = stdfs::path(executable).parent_path().parent_path().string();
    NativeCallerTrust trust({executable, prefix, KLAVORA_HELPER_TRUST_BUILD_TREE != 0}, *desktop.processes,
                            [] { return static_cast<platform::desktop::Pid>(::getppid()); });
    FdOutputSink output(STDOUT_FILENO);

    HostEnvironment env;
    env.loop = &loop;
    env.desktop = desktop;
    env.output = &output;
    env.callerTrust = &trust;
    env.lockFolder = platform::folders::caches().value_or("/nonexistent") + "/ai.klavora.computer-use/locks";
    env.policy = ApplicationPolicy::linuxDefaults(executable);
    env.laneWait = laneWait();
    env.coordinationFolder = coordinationFolder();
    env.hostedDialogServices = {"/usr/libexec/xdg-desktop-portal-gtk", "/usr/libexec/xdg-desktop-portal-gnome",
                                "/usr/libexec/xdg-desktop-portal-kde", "/usr/lib/xdg-desktop-portal-gtk",
                                "/usr/lib/xdg-desktop-portal-gnome"};
    env.eventMarker = NativeAppInput::drawEventMarker();
    session.set_event_marker(env.eventMarker);
    if (overlays) env.panelFactory = overlays->panelFactory();
    env.terminate = [&loop, &overlays] {
        loop.stop();
        if (overlays) overlays->quit();
    };

    NativeController controller(std::move(env));
    ExitWatchdog watchdog;
    TerminationSignals signals(loop, controller, watchdog);
    StandardInputReader reader(STDIN_FILENO, loop, controller, watchdog);
    if (overlays)
        overlays->run();
    else
        loop.run();
    session.hand_over_clipboard({executable, "--keep-clipboard"});
    // Threads still blocked in reads end with the process; every line is already written.
    ::_exit(0);
}
