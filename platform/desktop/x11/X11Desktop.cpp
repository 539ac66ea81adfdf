#include "platform/desktop/x11/X11Desktop.h"

#include "platform/desktop/ProcProcessTable.h"
#include "platform/desktop/Jpeg.h"
#include "platform/desktop/Text.h"
#include "platform/desktop/x11/X11Clipboard.h"
#include "platform/desktop/x11/X11Input.h"

#include <gio/gio.h>
#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::desktop::x11 {

namespace stdfs = std::filesystem;

// ---------------------------------------------------------------- desktop files

std::vector<std::string> application_folders() {
    std::vector<std::string> out;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/')
        out.push_back(std::string(dataHome) + "/applications");
    else if (home && home[0] == '/')
        out.push_back(std::string(home) + "/.local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share";
    std::stringstream ss(list);
    for (std::string dir; std::getline(ss, dir, ':');)
        if (!dir.empty() && dir[0] == '/') out.push_back(dir + "/applications");
    return out;
}

namespace {

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    for (std::string item; std::getline(ss, item, ';');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// The Exec line's arguments, with quoting undone and field codes dropped.
std::vector<std::string> exec_arguments(const std::string& exec) {
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ' ' || c == '\t') {
            if (any || !current.empty()) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.empty()) args.push_back(current);
    std::vector<std::string> out;
    for (auto& a : args) {
        if (a.size() == 2 && a[0] == '%') continue;   // %f %u %F %U %i %c %k ...
        std::string cleaned;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '%' && i + 1 < a.size()) {
                if (a[i + 1] == '%') cleaned += '%';
                ++i;
                continue;
            }
            cleaned += a[i];
        }
        out.push_back(cleaned);
    }
    return out;
}

std::string resolve_program(const std::string& program) {
    if (program.empty()) return "";
    std::error_code ec;
    if (program.find('/') != std::string::npos) {
        auto p = stdfs::canonical(program, ec);
        return ec ? "" : p.string();
    }
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(ss, dir, ':');) {
        if (dir.empty()) continue;
        auto candidate = stdfs::path(dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            auto p = stdfs::canonical(candidate, ec);
            if (!ec) return p.string();
        }
    }
    return "";
}

std::string desktop_id(const std::string& path, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        auto rel = stdfs::path(path).lexically_relative(folder);
        auto s = rel.generic_string();
        if (!s.empty() && s.rfind("..", 0) != 0) {
            std::replace(s.begin(), s.end(), '/', '-');
            if (s.size() > 8 && s.compare(s.size() - 8, 8, ".desktop") == 0) s.resize(s.size() - 8);
            return s;
        }
    }
    return stdfs::path(path).stem().string();
}

std::string locale_key() {
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* v : vars) {
        const char* value = std::getenv(v);
        if (value && value[0]) {
            std::string s = value;
            auto dot = s.find_first_of(".@");
            if (dot != std::string::npos) s.resize(dot);
            return s == "C" || s == "POSIX" ? "" : s;
        }
    }
    return "";
}

}  // namespace

std::optional<DesktopEntry> read_desktop_entry(const std::string& path, const std::vector<std::string>& folders) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line) && lines < 5000; ++lines) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        keys.emplace(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    if (keys["Type"] != "Application" || keys["Hidden"] == "true") return std::nullopt;
    DesktopEntry e;
    e.path = path;
    e.id = desktop_id(path, folders);
    auto loc = locale_key();
    std::string name = keys["Name"];
    if (!loc.empty()) {
        if (auto it = keys.find("Name[" + loc + "]"); it != keys.end()) name = it->second;
        else if (auto u = loc.find('_'); u != std::string::npos)
            if (auto jt = keys.find("Name[" + loc.substr(0, u) + "]"); jt != keys.end()) name = jt->second;
    }
    e.name = name.empty() ? e.id : name;
    auto args = exec_arguments(keys["Exec"]);
    if (!args.empty()) e.executable = resolve_program(args[0]);
    e.categories = split_list(keys["Categories"]);
    if (auto it = keys.find("StartupWMClass"); it != keys.end()) e.startup_wm_class = it->second;
    return e;
}

// ---------------------------------------------------------------- the session

class X11Session final : public WindowServer, public Applications, public WindowCapture, public Permissions {
public:
    X11Session() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        if (!c_ || xcb_connection_has_error(c_)) {
            if (c_) xcb_disconnect(c_);
            c_ = nullptr;
            return;
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        screen_ = it.data;
        root_ = screen_->root;
        input_ = std::make_unique<X11Input>(c_, root_);
        monitor_ = std::make_unique<X11InputMonitor>();
        clipboard_ = std::make_unique<X11Clipboard>();
    }
    ~X11Session() override {
        clipboard_.reset();
        monitor_.reset();
        input_.reset();
        if (c_) xcb_disconnect(c_);
    }
    bool connected() const { return c_ != nullptr; }
    X11Input* input() { return input_.get(); }
    X11InputMonitor* monitor() { return monitor_.get(); }
    X11Clipboard* clipboard() { return clipboard_.get(); }

    // ---- atoms and properties
    xcb_atom_t atom(const char* name) {
        auto found = atoms_.find(name);
        if (found != atoms_.end()) return found->second;
        auto cookie = xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        auto* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        atoms_[name] = a;
        return a;
    }
    std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        std::vector<std::uint32_t> out;
        auto cookie = xcb_get_property(c_, 0, w, property, type, 0, 4096);
        auto* reply = xcb_get_property_reply(c_, cookie, nullptr);
        if (reply && reply->format == 32) {
            auto* data = static_cast<std::uint32_t*>(xcb_get_property_value(reply));
            out.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return out;
    }
    std::optional<std::string> text(xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
        auto cookie = xcb_get_property(c_, 0, w, property, type, 0, 4096);
        auto* reply = xcb_get_property_reply(c_, cookie, nullptr);
        std::optional<std::string> out;
        if (reply && reply->type != XCB_ATOM_NONE && reply->format == 8)
            out = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                              static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        free(reply);
        return out;
    }

    std::vector<xcb_window_t> client_windows() {
        auto stacking = cardinals(root_, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        if (stacking.empty()) stacking = cardinals(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
        std::vector<xcb_window_t> out(stacking.rbegin(), stacking.rend());   // front to back
        if (!out.empty()) return out;
        // No window manager: the mapped children of the root, front to back.
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        if (tree) {
            auto* children = xcb_query_tree_children(tree);
            for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0; --i) out.push_back(children[i]);
            free(tree);
        }
        return out;
    }

    std::optional<WindowInfo> describe(xcb_window_t w) {
        auto* attrs = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        if (!attrs) return std::nullopt;
        bool viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        bool overrideRedirect = attrs->override_redirect;
        free(attrs);
        auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!geo) return std::nullopt;
        auto* tr = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
        WindowInfo info;
        info.id = w;
        info.bounds = Rect{tr ? static_cast<double>(tr->dst_x) : geo->x, tr ? static_cast<double>(tr->dst_y) : geo->y,
                           static_cast<double>(geo->width), static_cast<double>(geo->height)};
        free(tr);
        free(geo);
        auto pid = cardinals(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        info.owner_pid = pid.empty() ? 0 : static_cast<Pid>(pid[0]);
        info.title = text(w, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
        if (!info.title) info.title = text(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        auto state = cardinals(w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        info.minimized = std::find(state.begin(), state.end(), atom("_NET_WM_STATE_HIDDEN")) != state.end();
        info.on_screen = viewable && !info.minimized;
        auto transient = cardinals(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        if (!transient.empty() && transient[0] != 0) info.transient_for = transient[0];
        auto types = cardinals(w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
        info.layer = 0;
        for (auto t : types) {
            if (t == atom("_NET_WM_WINDOW_TYPE_DOCK")) info.layer = 20;
            if (t == atom("_NET_WM_WINDOW_TYPE_DESKTOP")) info.layer = -2147483624;
        }
        if (overrideRedirect) info.layer = 25;
        auto opacity = cardinals(w, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL);
        if (!opacity.empty()) info.alpha = static_cast<double>(opacity[0]) / 4294967295.0;
        return info;
    }

    // ---- WindowServer
    std::optional<std::vector<WindowInfo>> windows(bool onScreenOnly) override {
        if (!c_) return std::nullopt;
        std::lock_guard lock(mutex_);
        std::vector<WindowInfo> out;
        for (auto w : client_windows()) {
            auto info = describe(w);
            if (!info || info->layer == -2147483624) continue;   // desktop elements
            if (onScreenOnly && !info->on_screen) continue;
            out.push_back(*info);
        }
        return out;
    }
    std::optional<WindowInfo> window(WindowNumber id) override {
        if (!c_ || id <= 0 || id > 0xFFFFFFFFLL) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto clients = client_windows();
        if (std::find(clients.begin(), clients.end(), static_cast<xcb_window_t>(id)) == clients.end()) return std::nullopt;
        return describe(static_cast<xcb_window_t>(id));
    }
    std::optional<std::vector<Rect>> displays() override {
        if (!c_) return std::nullopt;
        std::lock_guard lock(mutex_);
        std::vector<Rect> out;
        auto* monitors = xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr);
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem; xcb_randr_monitor_info_next(&it)) {
                Rect r{static_cast<double>(it.data->x), static_cast<double>(it.data->y),
                       static_cast<double>(it.data->width), static_cast<double>(it.data->height)};
                if (it.data->primary)
                    out.insert(out.begin(), r);
                else
                    out.push_back(r);
            }
            free(monitors);
        }
        if (out.empty())
            out.push_back({0, 0, static_cast<double>(screen_->width_in_pixels), static_cast<double>(screen_->height_in_pixels)});
        return out;
    }
    bool screen_locked() override {
        auto now = std::chrono::steady_clock::now();
        if (now - lock_read_at_ < std::chrono::seconds(1)) return locked_;
        lock_read_at_ = now;
        locked_ = false;
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            g_clear_error(&error);
            return false;
        }
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                      "org.freedesktop.ScreenSaver", "GetActive", nullptr,
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 250,
                                                      nullptr, &error);
        if (reply) {
            gboolean active = FALSE;
            g_variant_get(reply, "(b)", &active);
            locked_ = active;
            g_variant_unref(reply);
        }
        g_clear_error(&error);
        g_object_unref(bus);
        return locked_;
    }
    std::optional<Point> pointer_location() override {
        if (!c_) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto* reply = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr);
        if (!reply) return std::nullopt;
        Point p{static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
        free(reply);
        return p;
    }
    std::optional<Pid> frontmost_pid() override {
        if (!c_) return std::nullopt;
        std::lock_guard lock(mutex_);
        auto active = cardinals(root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        if (active.empty() || active[0] == 0) return std::nullopt;
        auto pid = cardinals(active[0], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (pid.empty() || pid[0] == 0) return std::nullopt;
        return static_cast<Pid>(pid[0]);
    }
    bool activate(Pid pid, std::optional<WindowNumber> window) override {
        if (!c_) return false;
        std::lock_guard lock(mutex_);
        xcb_window_t target = 0;
        if (window) {
            target = static_cast<xcb_window_t>(*window);
        } else {
            for (auto w : client_windows()) {
                auto p = cardinals(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
                if (!p.empty() && static_cast<Pid>(p[0]) == pid) {
                    target = w;
                    break;
                }
            }
        }
        if (!target) return false;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = target;
        ev.type = atom("_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 2;   // from a pager: the request is the user's
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_map_window(c_, target);
        // Without a window manager nobody answers the request: focus and raise directly.
        if (cardinals(root_, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW).empty()) {
            std::uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c_, target, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, target, XCB_CURRENT_TIME);
        }
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }
    bool set_minimized(WindowNumber window, bool minimized) override {
        if (!c_) return false;
        if (!minimized) return activate(0, window);
        std::lock_guard lock(mutex_);
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(window);
        ev.type = atom("WM_CHANGE_STATE");
        ev.data.data32[0] = 3;   // IconicState
        xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        xcb_flush(c_);
        return true;
    }

    std::optional<WindowNumber> window_at(Pid pid, const Rect& frame) {
        auto list = windows(false);
        if (!list) return std::nullopt;
        std::optional<WindowNumber> found;
        int count = 0;
        for (const auto& w : *list) {
            if (w.owner_pid != pid || !w.bounds) continue;
            const auto& b = *w.bounds;
            if (std::abs(b.x - frame.x) < 3 && std::abs(b.y - frame.y) < 3 && std::abs(b.width - frame.width) < 3 &&
                std::abs(b.height - frame.height) < 3) {
                found = w.id;
                ++count;
            }
        }
        if (count == 1) return found;
        return std::nullopt;
    }

    // ---- Applications
    std::vector<std::string> entry_folders() override { return application_folders(); }
    std::optional<DesktopEntry> read_entry(const std::string& path) override {
        return read_desktop_entry(path, application_folders());
    }
    std::vector<RunningApp> running() override {
        // Installed programs by their resolved executable.
        std::map<std::string, DesktopEntry> byExecutable;
        auto folders = application_folders();
        for (const auto& folder : folders) {
            std::error_code ec;
            for (auto it = stdfs::recursive_directory_iterator(folder, ec);
                 !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
                if (it.depth() > 1) it.disable_recursion_pending();
                if (it->path().extension() != ".desktop") continue;
                auto entry = read_desktop_entry(it->path().string(), folders);
                if (entry && !entry->executable.empty()) byExecutable.emplace(entry->executable, *entry);
            }
        }
        std::set<Pid> windowed;
        if (auto list = windows(false))
            for (const auto& w : *list)
                if (w.owner_pid > 0) windowed.insert(w.owner_pid);
        std::vector<RunningApp> out;
        uid_t me = ::getuid();
        DIR* proc = ::opendir("/proc");
        if (!proc) return out;
        std::map<Pid, std::string> exes;
        std::map<Pid, Pid> parents;
        while (auto* d = ::readdir(proc)) {
            char* end = nullptr;
            long pid = std::strtol(d->d_name, &end, 10);
            if (!end || *end || pid <= 0) continue;
            struct stat st{};
            auto dir = std::string("/proc/") + d->d_name;
            if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
            auto exe = processes_.executable(static_cast<Pid>(pid));
            if (!exe) continue;
            exes[static_cast<Pid>(pid)] = *exe;
            if (auto parent = processes_.parent_pid(static_cast<Pid>(pid))) parents[static_cast<Pid>(pid)] = *parent;
        }
        ::closedir(proc);
        for (const auto& [pid, exe] : exes) {
            auto entry = byExecutable.find(exe);
            bool hasWindow = windowed.count(pid) > 0;
            if (entry == byExecutable.end() && !hasWindow) continue;
            // Helper processes of an application (same program as their parent) are not instances.
            if (!hasWindow) {
                auto parent = parents.find(pid);
                if (parent != parents.end() && exes.count(parent->second) && exes[parent->second] == exe) continue;
            }
            RunningApp app;
            app.pid = pid;
            app.executable = exe;
            app.regular = true;
            if (entry != byExecutable.end()) {
                app.app_id = entry->second.id;
                app.entry_path = entry->second.path;
                app.name = entry->second.name;
            } else {
                app.name = stdfs::path(exe).filename().string();
            }
            out.push_back(app);
        }
        return out;
    }
    std::optional<RunningApp> running_app(Pid pid) override {
        for (auto& a : running())
            if (a.pid == pid) return a;
        if (processes_.start_identity(pid)) {
            RunningApp app;
            app.pid = pid;
            if (auto exe = processes_.executable(pid)) {
                app.executable = *exe;
                app.name = stdfs::path(*exe).filename().string();
            }
            return app;
        }
        return std::nullopt;
    }
    Pid launch(const DesktopEntry& entry) override {
        std::ifstream in(entry.path);
        std::string exec;
        bool inGroup = false;
        for (std::string line; std::getline(in, line);) {
            line = trim(line);
            if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
            if (inGroup && line.rfind("Exec=", 0) == 0) {
                exec = line.substr(5);
                break;
            }
        }
        auto args = exec_arguments(exec);
        if (args.empty()) throw std::runtime_error("The application has no program to start.");
        auto program = resolve_program(args[0]);
        if (program.empty()) throw std::runtime_error("The application's program was not found.");
        args[0] = program;
        // The application outlives the helper: started in a session of its own by a short-lived
        // intermediate, which reports the application's process id through a pipe.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("The application could not be started.");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t middle = ::fork();
        if (middle < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            throw std::runtime_error("The application could not be started.");
        }
        if (middle == 0) {
            ::setsid();
            pid_t app = ::fork();
            if (app == 0) {
                // The helper blocks its termination signals and ignores SIGPIPE; its children must not.
                sigset_t none;
                sigemptyset(&none);
                ::sigprocmask(SIG_SETMASK, &none, nullptr);
                ::signal(SIGPIPE, SIG_DFL);
                int null = ::open("/dev/null", O_RDWR);
                if (null >= 0) {
                    ::dup2(null, 0);
                    ::dup2(null, 1);
                    ::dup2(null, 2);
                }
                ::execv(argv[0], argv.data());
                ::_exit(127);
            }
            (void)!::write(fds[1], &app, sizeof app);
            ::_exit(0);
        }
        ::close(fds[1]);
        pid_t app = -1;
        ssize_t n = ::read(fds[0], &app, sizeof app);
        ::close(fds[0]);
        int status = 0;
        ::waitpid(middle, &status, 0);
        if (n != sizeof app || app <= 0) throw std::runtime_error("The application could not be started.");
        return app;
    }

    // ---- WindowCapture
    bool permitted() override { return c_ != nullptr; }
    Image capture_window(WindowNumber window, double scale) override {
        if (!c_) throw CaptureError(CaptureError::Kind::Failed, "The display is not available.");
        std::lock_guard lock(mutex_);
        auto w = static_cast<xcb_window_t>(window);
        auto* geo = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        if (!geo) throw CaptureError(CaptureError::Kind::WindowUnavailable, "The app window is no longer available.");
        int width = geo->width, height = geo->height;
        free(geo);
        // The frame that holds the window (a child of the root), redirected so that its own picture
        // can be read whatever covers it, our overlays included.
        xcb_window_t frame = w;
        for (;;) {
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, frame), nullptr);
            if (!tree) break;
            auto parent = tree->parent;
            free(tree);
            if (parent == root_ || parent == 0) break;
            frame = parent;
        }
        auto* offset = xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, frame, 0, 0), nullptr);
        int ox = offset ? offset->dst_x : 0, oy = offset ? offset->dst_y : 0;
        free(offset);
        xcb_drawable_t source = w;
        xcb_pixmap_t pixmap = 0;
        if (composite_available()) {
            if (!redirected_.count(frame)) {
                xcb_composite_redirect_window(c_, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
                free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
                redirected_.insert(frame);
                // The application repaints into its new backing picture.
                std::this_thread::sleep_for(std::chrono::milliseconds(80));
            }
            pixmap = xcb_generate_id(c_);
            auto check = xcb_composite_name_window_pixmap_checked(c_, frame, pixmap);
            if (auto* err = xcb_request_check(c_, check)) {
                free(err);
                pixmap = 0;
            } else {
                source = pixmap;
            }
        }
        int sx = pixmap ? ox : 0, sy = pixmap ? oy : 0;
        auto* image = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, source, static_cast<std::int16_t>(sx),
                              static_cast<std::int16_t>(sy), static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height), ~0u),
            nullptr);
        if (pixmap) xcb_free_pixmap(c_, pixmap);
        if (!image) throw CaptureError(CaptureError::Kind::WindowChanged, "The window changed during capture. Observe it again.");
        Image out;
        out.width = width;
        out.height = height;
        out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
        const auto* data = xcb_get_image_data(image);
        auto length = static_cast<std::size_t>(xcb_get_image_data_length(image));
        if (length < static_cast<std::size_t>(width) * height * 4) {
            free(image);
            throw CaptureError(CaptureError::Kind::Failed, "The window picture has an unsupported format.");
        }
        for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
            out.rgb[i * 3] = data[i * 4 + 2];
            out.rgb[i * 3 + 1] = data[i * 4 + 1];
            out.rgb[i * 3 + 2] = data[i * 4];
        }
        free(image);
        return scale_image(out, scale);
    }

    // ---- Permissions
    bool accessibility() override { return accessibility_check_ ? accessibility_check_() : false; }
    bool screen_capture() override { return c_ != nullptr; }
    bool event_input() override { return input_ && input_->can_post(); }
    void request_accessibility() override {}
    void request_screen_capture() override {}
    void request_event_input() override {}
    std::function<bool()> accessibility_check_;

    ProcProcessTable processes_;

private:
    bool composite_available() {
        if (composite_) return *composite_;
        auto* ext = xcb_get_extension_data(c_, &xcb_composite_id);
        bool ok = ext && ext->present;
        if (ok) {
            auto* v = xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr);
            ok = v && (v->major_version > 0 || v->minor_version >= 2);
            free(v);
        }
        composite_ = ok;
        return ok;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
    std::recursive_mutex mutex_;
    std::map<std::string, xcb_atom_t> atoms_;
    std::set<xcb_window_t> redirected_;
    std::optional<bool> composite_;
    std::chrono::steady_clock::time_point lock_read_at_{};
    bool locked_ = false;
    std::unique_ptr<X11Input> input_;
    std::unique_ptr<X11InputMonitor> monitor_;
    std::unique_ptr<X11Clipboard> clipboard_;
};

SessionDesktop::SessionDesktop() : session_(std::make_unique<X11Session>()) {}
SessionDesktop::~SessionDesktop() = default;
bool SessionDesktop::connected() const { return session_->connected(); }

Desktop SessionDesktop::desktop(Accessibility* accessibility, Overlays* overlays) {
    Desktop d;
    d.processes = &session_->processes_;
    d.windows = session_.get();
    d.applications = session_.get();
    d.accessibility = accessibility;
    d.input = session_->input();
    d.monitor = session_->monitor();
    d.capture = session_.get();
    d.clipboard = session_->clipboard();
    d.overlays = overlays;
    d.permissions = session_.get();
    session_->accessibility_check_ = [accessibility] { return accessibility && accessibility->available(); };
    return d;
}

std::optional<WindowNumber> SessionDesktop::window_at(Pid pid, const Rect& frame) {
    return session_->connected() ? session_->window_at(pid, frame) : std::nullopt;
}

void SessionDesktop::hand_over_clipboard(const std::vector<std::string>& keeper) {
    if (session_->clipboard()) session_->clipboard()->hand_over(keeper);
}

void SessionDesktop::set_event_marker(std::int64_t marker) {
    if (session_->monitor()) session_->monitor()->set_synthetic_marker(marker);
}

bool SessionDesktop::raise(Pid pid, std::optional<WindowNumber> window) {
    return session_->connected() && session_->activate(pid, window);
}

}  // namespace platform::desktop::x11
