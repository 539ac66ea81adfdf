// Application resolution and identity, listing, and opening a target.

#include "KlavoraRodariraZuv/control/NativeController.h"
#include "platform/codeidentity/codeidentity.h"
#include "platform/desktop/Text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace rodarira {

namespace stdfs = std::filesystem;
namespace pd = platform::desktop;

namespace {

std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    auto p = stdfs::canonical(path, ec);
    return ec ? path : p.string();
}

std::string stem(const std::string& path) { return stdfs::path(path).stem().string(); }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ApplicationPolicy ApplicationPolicy::linuxDefaults(std::string helperExecutable) {
    ApplicationPolicy p;
    p.helperExecutable = std::move(helperExecutable);
    p.refusedIdentifiers = {
        // the design's own list
        "com.apple.Terminal", "com.googlecode.iterm2", "net.kovidgoyal.kitty", "com.mitchellh.ghostty",
        "com.github.wez.wezterm", "org.alacritty", "dev.warp.Warp-Stable", "com.openai.codex",
        "com.apple.systempreferences",
        // terminal emulators
        "org.gnome.Terminal", "org.gnome.Console", "org.gnome.Ptyxis", "org.kde.konsole", "konsole", "xterm", "uxterm",
        "kitty", "Alacritty", "org.wezfurlong.wezterm", "com.mitchellh.ghostty", "xfce4-terminal",
        "org.xfce.terminal", "terminator", "tilix", "com.gexperts.Tilix", "lxterminal", "qterminal",
        "mate-terminal", "urxvt", "rxvt-unicode", "foot", "footclient", "guake", "yakuake", "debian-xterm",
        "debian-uxterm", "io.elementary.terminal", "com.raggesilver.BlackBox", "st",
        // system settings
        "gnome-control-center", "org.gnome.Settings", "systemsettings", "org.kde.systemsettings",
        "kdesystemsettings", "xfce-settings-manager", "xfce4-settings-manager", "org.xfce.settings.manager",
        "cinnamon-settings", "mate-control-center", "lxqt-config", "io.elementary.settings",
        "budgie-control-center",
        // password managers
        "org.gnome.seahorse.Application", "seahorse", "org.keepassxc.KeePassXC", "keepassxc", "bitwarden",
        "com.bitwarden.desktop", "1password", "org.kde.kwalletmanager5", "org.kde.kwalletmanager",
        "kwalletmanager5", "org.gnome.World.Secrets", "org.gnome.PasswordSafe", "keepass2", "enpass",
        "io.github.seadve.Kooha.passwords", "gnome-keyring"};
    p.refusedCategories = {"TerminalEmulator"};
    p.refusedSigningIdentifiers = {
        "gnome-terminal-server", "gnome-terminal", "kgx", "ptyxis", "konsole", "xterm", "uxterm", "kitty",
        "alacritty", "wezterm", "wezterm-gui", "ghostty", "xfce4-terminal", "terminator", "tilix", "lxterminal",
        "qterminal", "mate-terminal", "urxvt", "foot", "guake", "yakuake", "warp-terminal", "codex",
        "gnome-control-center", "systemsettings", "systemsettings5", "xfce4-settings-manager", "cinnamon-settings",
        "mate-control-center", "lxqt-config", "seahorse", "keepassxc", "bitwarden", "1password",
        "kwalletmanager5", "secrets", "gnome-passwordsafe", "keepass2", "enpass"};
    return p;
}

bool NativeController::isDevelopmentZEM(const std::string& location) const {
    stdfs::path p(location);
    if (p.filename() != "Klavora" || p.parent_path().filename() != "bin") return false;
    std::error_code ec;
    // A build tree, not an installation: the development build runs from its build folder.
    if (!stdfs::exists(p.parent_path().parent_path() / "CMakeCache.txt", ec)) return false;
    return ::access(location.c_str(), X_OK) == 0;
}

bool NativeController::refusedSigningIdentifier(const std::string& signingID) const {
    const auto& list = env_.policy.refusedSigningIdentifiers;
    if (std::find(list.begin(), list.end(), signingID) != list.end()) return true;
    const auto& ids = env_.policy.refusedIdentifiers;
    if (std::find(ids.begin(), ids.end(), signingID) != ids.end()) return true;
    return !env_.policy.helperExecutable.empty() && signingID == stdfs::path(env_.policy.helperExecutable).filename();
}

std::string NativeController::validateApp(const std::string& location) {
    if (isDevelopmentZEM(location)) return location;
    auto entry = env_.desktop.applications->read_entry(location);
    if (!entry || entry->id.empty()) throw ControlError("Invalid application bundle.");
    const auto& ids = env_.policy.refusedIdentifiers;
    bool refused = std::find(ids.begin(), ids.end(), entry->id) != ids.end();
    for (const auto& c : entry->categories)
        for (const auto& r : env_.policy.refusedCategories)
            if (c == r) refused = true;
    if (!env_.policy.helperExecutable.empty() && !entry->executable.empty() &&
        resolvedPath(entry->executable) == resolvedPath(env_.policy.helperExecutable))
        refused = true;
    if (refused) throw ControlError("This app is not available through Computer Use.");
    return location;
}

std::vector<std::string> NativeController::installedApps() {
    std::set<std::string> seen;
    std::vector<std::string> out;
    auto add = [&](const std::string& path) {
        if (seen.insert(path).second) out.push_back(path);
    };
    for (const auto& app : env_.desktop.applications->running())
        if (app.entry_path) add(*app.entry_path);
    for (const auto& folder : env_.desktop.applications->entry_folders()) {
        std::error_code ec;
        for (auto it = stdfs::directory_iterator(folder, ec); !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
            auto name = it->path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            if (it->path().extension() == ".desktop") {
                add(it->path().string());
            } else if (it->is_directory(ec)) {
                std::error_code inner;
                for (auto jt = stdfs::directory_iterator(it->path(), inner);
                     !inner && jt != stdfs::directory_iterator(); jt.increment(inner)) {
                    auto n = jt->path().filename().string();
                    if (!n.empty() && n[0] != '.' && jt->path().extension() == ".desktop") add(jt->path().string());
                }
            }
        }
    }
    return out;
}

std::string NativeController::resolveApp(const std::string& app, std::optional<std::int64_t> processID) {
    auto& apps = *env_.desktop.applications;
    const auto& policy = env_.policy;
    if (processID) {
        if (*processID < 1 || *processID > 2147483647) throw ControlError("Choose a valid processId from list_apps.");
        auto running = apps.running_app(static_cast<pd::Pid>(*processID));
        if (!running || running->terminated || (!running->entry_path && running->executable.empty()))
            throw ControlError("The selected application has exited.");
        std::string location = running->entry_path ? *running->entry_path : running->executable;
        std::string plain = app;
        for (const std::string cut : {" (Development)", ".app", ".desktop"}) {
            for (auto pos = plain.find(cut); pos != std::string::npos; pos = plain.find(cut)) plain.erase(pos, cut.size());
        }
        bool accepted = (running->app_id && *running->app_id == app) ||
                        (app == policy.developmentIdentifier && isDevelopmentZEM(running->executable)) ||
                        (!app.empty() && app[0] == '/' && resolvedPath(app) == resolvedPath(location)) ||
                        (running->name && pd::equals_ignoring_case(*running->name, plain));
        if (!accepted) {
            std::string name = stem(location);
            if (auto entry = apps.read_entry(location)) name = entry->name;
            accepted = pd::equals_ignoring_case(name, plain) || pd::equals_ignoring_case(stem(location), plain);
        }
        if (!accepted) throw ControlError("The selected process does not match the requested app.");
        return validateApp(resolvedPath(location));
    }
    if (!app.empty() && app[0] == '/' && (endsWith(app, ".desktop") || isDevelopmentZEM(app)))
        return validateApp(resolvedPath(app));
    if (app == policy.developmentIdentifier || app == policy.developmentName) {
        std::vector<std::string> candidates;
        if (app == policy.developmentIdentifier) {
            for (const auto& folder : apps.entry_folders()) {
                auto path = folder + "/" + app + ".desktop";
                if (apps.read_entry(path)) {
                    candidates.push_back(path);
                    break;
                }
            }
        }
        for (const auto& r : apps.running())
            if (!r.terminated && isDevelopmentZEM(r.executable)) candidates.push_back(r.executable);
        std::set<std::string> distinct;
        for (const auto& c : candidates) distinct.insert(resolvedPath(c));
        if (distinct.size() != 1)
            throw ControlError("Choose the development app with list_apps and processId or an exact app path.");
        return validateApp(*distinct.begin());
    }
    // A desktop-file id.
    if (!app.empty() && app.find('/') == std::string::npos) {
        for (const auto& folder : apps.entry_folders()) {
            auto path = folder + "/" + app + ".desktop";
            if (apps.read_entry(path)) return validateApp(path);
        }
    }
    if (app.find('/') != std::string::npos || pd::grapheme_count(app) < 2)
        throw ControlError("Use an app name or bundle identifier.");
    std::string wanted = app;
    for (const std::string suffix : {".desktop", ".app"})
        if (endsWith(wanted, suffix)) wanted = wanted.substr(0, wanted.size() - suffix.size());
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& path : installedApps()) {
        auto entry = apps.read_entry(path);
        if (!entry) continue;
        named.emplace_back(path, entry->name);
    }
    std::vector<std::pair<std::string, std::string>> matches;
    for (const auto& n : named)
        if (pd::equals_ignoring_case(n.second, wanted)) matches.push_back(n);
    if (matches.empty())
        for (const auto& n : named)
            if (pd::contains_ignoring_case(n.second, wanted)) matches.push_back(n);
    if (matches.size() == 1) return validateApp(matches[0].first);
    if (matches.size() > 1) {
        std::vector<std::string> names;
        for (const auto& m : matches) names.push_back(m.second);
        std::sort(names.begin(), names.end());
        std::string list;
        for (std::size_t i = 0; i < names.size() && i < 6; ++i) list += (i ? ", " : "") + names[i];
        throw ControlError("Choose an exact app name: " + list);
    }
    throw ControlError("App not found. Use its exact installed name or bundle identifier.");
}

Json NativeController::describe(const std::string& location) {
    auto entry = env_.desktop.applications->read_entry(location);
    bool development = false;
    std::string bundleId, executable, name;
    if (entry) {
        bundleId = entry->id;
        executable = entry->executable;
        name = entry->name;
        if (bundleId.empty()) throw ControlError("Invalid application bundle.");
        if (executable.empty()) throw ControlError("Invalid application bundle.");
    } else {
        if (!isDevelopmentZEM(location)) throw ControlError("Invalid application bundle.");
        development = true;
        bundleId = env_.policy.developmentIdentifier;
        executable = location;
        name = env_.policy.developmentName;
    }
    auto path = resolvedPath(location);
    // No code signature on Linux: the identity is the program's own bytes.
    auto material = "unsigned:" + platform::codeidentity::sha256File(executable);
    auto signingId = development ? bundleId : stdfs::path(executable).filename().string();
    return Json{{"bundleId", bundleId},
                {"name", name},
                {"path", path},
                {"identity", platform::codeidentity::sha256Hex(path + "\n" + material)},
                {"signingId", signingId}};
}

Json NativeController::resolveOperation(const Json& args) {
    auto app = required(args, "app");
    auto location = resolveApp(app, argInt(args, "processId"));
    auto record = describe(location);
    if (refusedSigningIdentifier(record["signingId"].get<std::string>()))
        throw ControlError("This application is not available through Computer Use.");
    return record;
}

Json NativeController::listApps(const Json& args) {
    auto& apps = *env_.desktop.applications;
    std::vector<pd::RunningApp> running;
    for (auto& a : apps.running())
        if (!a.terminated) running.push_back(a);
    bool includeNotRunning = argBool(args, "includeNotRunning").value_or(false);
    std::set<pd::Pid> windowed;
    if (auto list = env_.desktop.windows->windows(true))
        for (const auto& w : *list)
            if (w.layer == 0 && w.bounds && w.bounds->w() > 50 && w.bounds->h() > 50) windowed.insert(w.owner_pid);
    std::set<std::string> candidates;
    if (includeNotRunning) {
        for (auto& p : installedApps()) candidates.insert(p);
    } else {
        for (const auto& a : running)
            if ((a.regular || windowed.count(a.pid)) && a.entry_path) candidates.insert(*a.entry_path);
    }
    auto query = argString(args, "query").value_or("");
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    query.erase(query.begin(), std::find_if(query.begin(), query.end(), notSpace));
    query.erase(std::find_if(query.rbegin(), query.rend(), notSpace).base(), query.end());
    std::vector<std::string> sorted(candidates.begin(), candidates.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return stdfs::path(a).filename().string() < stdfs::path(b).filename().string();
    });
    Json entries = Json::array();
    for (const auto& location : sorted) {
        try {
            validateApp(location);
        } catch (const ControlError&) {
            continue;
        }
        auto entry = apps.read_entry(location);
        if (!entry || entry->id.empty()) continue;
        if (!query.empty() && !pd::contains_ignoring_case(entry->id, query) && !pd::contains_ignoring_case(entry->name, query))
            continue;
        Json pids = Json::array();
        for (const auto& a : running)
            if (a.entry_path && resolvedPath(*a.entry_path) == resolvedPath(location)) pids.push_back(a.pid);
        entries.push_back({{"id", entry->id}, {"name", entry->name}, {"running", !pids.empty()}, {"processIds", pids}});
    }
    for (const auto& a : running) {
        if (a.app_id || !isDevelopmentZEM(a.executable)) continue;
        std::string text = env_.policy.developmentName + " " + env_.policy.developmentIdentifier;
        if (!query.empty() && !pd::contains_ignoring_case(text, query)) continue;
        entries.push_back({{"id", env_.policy.developmentIdentifier},
                           {"name", env_.policy.developmentName},
                           {"running", true},
                           {"processIds", Json::array({a.pid})},
                           {"path", a.executable}});
    }
    return Json{{"apps", entries}};
}

// ---------------------------------------------------------------- open

runtime::Task<Json> NativeController::open(const Json& args) {
    if (screenLocked()) throw ControlError("Unlock this system before opening a controllable app.");
    if (!permissions_.checkAccessibilityPermission() || !permissions_.checkScreenRecordingPermission())
        throw ControlError("Grant Accessibility and Screen Recording to Klavora, then retry.");
    auto app = required(args, "app");
    auto processID = argInt(args, "processId");
    auto location = resolveApp(app, processID);
    auto record = describe(location);
    if (refusedSigningIdentifier(record["signingId"].get<std::string>()))
        throw ControlError("This application is not available through Computer Use.");
    if (auto expected = argString(args, "expectedIdentity"); expected && record["identity"].get<std::string>() != *expected)
        throw ControlError("The application changed after approval. Resolve and approve it again.");
    auto bundleId = record["bundleId"].get<std::string>();

    std::error_code ec;
    stdfs::create_directories(env_.lockFolder, ec);
    if (ec) throw std::system_error(ec, "could not create " + env_.lockFolder);
    ::chmod(env_.lockFolder.c_str(), 0700);
    auto lockPath = env_.lockFolder + "/" + platform::codeidentity::sha256Hex(bundleId);
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw ControlError("Unable to reserve this application.");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw ControlError("This app is controlled by another Klavora session. Stop it before continuing.");
    }
    bool owned = false;
    struct FdGuard {
        int fd;
        bool& owned;
        ~FdGuard() {
            if (!owned) {
                ::flock(fd, LOCK_UN);
                ::close(fd);
            }
        }
    } guard{fd, owned};

    auto& apps = *env_.desktop.applications;
    auto target = resolvedPath(location);
    std::vector<pd::RunningApp> instances;
    for (const auto& r : apps.running()) {
        if (r.terminated) continue;
        std::string at = r.entry_path ? *r.entry_path : r.executable;
        if (!at.empty() && resolvedPath(at) == target) instances.push_back(r);
    }
    bool wasRunning = !instances.empty();
    std::optional<pd::RunningApp> chosen;
    if (processID) {
        for (const auto& i : instances)
            if (i.pid == *processID) chosen = i;
        if (!chosen) throw ControlError("The selected process is not a running instance of this app.");
    } else if (instances.size() == 1) {
        chosen = instances[0];
    } else if (instances.empty()) {
        if (isDevelopmentZEM(location)) throw ControlError("The selected development app has exited.");
        auto entry = apps.read_entry(location);
        if (!entry) throw ControlError("Invalid application bundle.");
        // Starting an application that is not brought forward only adds to the desktop: it shares
        // the desktop's lane with other readers and waits for an operation that changes all of it.
        auto lanes = co_await takeLanes(glimmet::DesktopOperationScope::global(), glimmet::DesktopOperationAccess::Read);
        auto pid = apps.launch(*entry);
        for (int i = 0; i < 100 && !chosen; ++i) {
            if (auto r = apps.running_app(pid); r && !r->terminated) {
                chosen = *r;
                break;
            }
            co_await runtime::sleepMs(50);
        }
        if (!chosen) throw ControlError("The app exited while opening.");
    } else {
        std::set<pd::Pid> windowed;
        if (auto list = env_.desktop.windows->windows(false))
            for (const auto& w : *list)
                if (w.layer == 0 && w.bounds && w.bounds->w() > 50 && w.bounds->h() > 50) windowed.insert(w.owner_pid);
        std::vector<pd::RunningApp> kept;
        for (const auto& i : instances)
            if (windowed.count(i.pid)) kept.push_back(i);
        if (kept.size() != 1)
            throw ControlError("Multiple instances have windows. Use list_apps and pass processId to open_app.");
        chosen = kept[0];
    }
    co_await runtime::checkCancellation();
    auto generation = identity_.processStartIdentity(chosen->pid);
    if (!generation) throw ControlError("The app exited while opening.");

    auto makeTarget = [&](bool browser) {
        Target t;
        t.app = *chosen;
        t.processGeneration = *generation;
        t.lockFD = fd;
        auto owner = argString(args, "ownerToken");
        t.applicationID = bundleId;
        t.browserReservation = browser;
        return std::make_pair(t, owner);
    };
    auto capture = argBool(args, "capture");
    if (capture && !*capture) {
        auto id = newUUID();
        auto [t, owner] = makeTarget(true);
        t.ownerToken = owner.value_or(id);
        targets_[id] = t;
        owned = true;
        co_return Json{{"targetId", id},
                       {"bundleId", bundleId},
                       {"app", chosen->name.value_or("App")},
                       {"processId", chosen->pid}};
    }
    auto accessible = env_.desktop.accessibility->application(chosen->pid);
    auto readWindows = [&]() -> std::vector<pd::ElementPtr> {
        if (!accessible) return {};
        accessible->set_timeout(1.0);
        return accessible->windows().value_or(std::vector<pd::ElementPtr>{});
    };
    auto axWindows = readWindows();
    // Reopening or restoring the instance's window changes that process's windows: it waits for
    // the operations on the process (and on the whole desktop).
    std::optional<glimmet::DesktopOperationLaneCoordinator::HeldLanes> lanes;
    const auto instanceScope = glimmet::DesktopOperationScope::process({chosen->pid, *generation});
    // An application that shows windows the accessibility tree does not list yet needs no reopening;
    // relaunching it would start a second instance.
    if (accessible && axWindows.empty() && wasRunning && !isDevelopmentZEM(location) &&
        ownedWindows(chosen->pid).empty()) {
        auto entry = apps.read_entry(location);
        if (entry) {
            lanes.emplace(co_await takeLanes(instanceScope, glimmet::DesktopOperationAccess::Write));
            auto pid = apps.launch(*entry);
            co_await runtime::sleepMs(150);
            co_await runtime::checkCancellation();
            axWindows = readWindows();
            // A single-instance application hands the request to its running process and exits.
            if (pid != chosen->pid && axWindows.empty())
                throw ControlError("The app instance changed while reopening its window.");
        }
    }
    pd::ElementPtr window;
    for (auto& w : axWindows)
        if (w->subrole() == std::optional<std::string>("AXStandardWindow")) {
            window = w;
            break;
        }
    if (!window && !axWindows.empty()) window = axWindows.front();
    if (window && window->minimized() == std::optional(true)) {
        if (!lanes) lanes.emplace(co_await takeLanes(instanceScope, glimmet::DesktopOperationAccess::Write));
        if (!window->set_minimized(false)) throw ControlError("Restore the app window to use Computer Use.");
        co_await runtime::sleepMs(250);
    }
    lanes.reset();
    auto id = newUUID();
    auto [t, owner] = makeTarget(false);
    t.ownerToken = owner.value_or(id);
    targets_[id] = t;
    owned = true;
    std::optional<Json> observation;
    std::exception_ptr failure;
    try {
        observation = co_await observe(id, ObserveRequest{});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await closeTarget(id);
        std::rethrow_exception(failure);
    }
    co_return *observation;
}

}  // namespace rodarira
