#include "src/ui_commands/code_editors/code_editors.h"

#include "src/base/error/error.h"
#include "src/ui_commands/code_editors/desktop.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::code_editors {
namespace {

constexpr int kIconSize = 64;

struct Editor {
    std::string_view bundle_id;
    std::vector<std::string> desktop_ids;  // system packages, then Flatpak and Snap names
};

const std::vector<Editor>& editors() {
    static const std::vector<Editor> list = {
        {"com.microsoft.VSCode", {"code.desktop", "com.visualstudio.code.desktop", "code_code.desktop"}},
        {"com.todesktop.230313mzl4w4u92", {"cursor.desktop", "co.anysphere.cursor.desktop"}},
        {"dev.zed.Zed", {"dev.zed.Zed.desktop", "zed.desktop"}},
        {"com.apple.dt.Xcode", {}},
        {"com.jetbrains.intellij", {"jetbrains-idea.desktop", "intellij-idea-ultimate_intellij-idea-ultimate.desktop"}},
        {"com.jetbrains.intellij.ce", {"jetbrains-idea-ce.desktop", "intellij-idea-community_intellij-idea-community.desktop"}},
        {"com.jetbrains.WebStorm", {"jetbrains-webstorm.desktop", "webstorm_webstorm.desktop"}},
        {"com.jetbrains.pycharm", {"jetbrains-pycharm.desktop", "pycharm-professional_pycharm-professional.desktop"}},
        {"com.jetbrains.pycharm.ce", {"jetbrains-pycharm-ce.desktop", "pycharm-community_pycharm-community.desktop"}},
        {"com.jetbrains.goland", {"jetbrains-goland.desktop", "goland_goland.desktop"}},
        {"com.jetbrains.PhpStorm", {"jetbrains-phpstorm.desktop", "phpstorm_phpstorm.desktop"}},
        {"com.jetbrains.rubymine", {"jetbrains-rubymine.desktop", "rubymine_rubymine.desktop"}},
        {"com.jetbrains.CLion", {"jetbrains-clion.desktop", "clion_clion.desktop"}},
        {"com.jetbrains.rider", {"jetbrains-rider.desktop", "rider_rider.desktop"}},
        {"com.jetbrains.rustrover", {"jetbrains-rustrover.desktop", "rustrover_rustrover.desktop"}},
        {kUserEditor, {}},
    };
    return list;
}

const Editor& editor_of(const std::string& bundle_id) {
    for (const auto& e : editors())
        if (e.bundle_id == bundle_id) return e;
    throw AppError::other(fmt::format("not a supported code editor: {}", bundle_id));
}

bool on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

std::optional<std::string> installed_desktop_id(const Editor& e) { return desktop::installed_entry(e.desktop_ids); }

bool installed(const Editor& e) {
    if (e.bundle_id == kUserEditor) {
        auto cmd = user_editor_command();
        return !cmd.empty() && on_path(cmd.front());
    }
    return installed_desktop_id(e).has_value();
}

struct IconCache {
    std::mutex mutex;
    std::map<std::string, std::string> urls;
};
IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

}  // namespace

std::vector<std::string> user_editor_command() {
    const bool visual = std::getenv("VISUAL") && *std::getenv("VISUAL");
    const char* value = visual ? std::getenv("VISUAL") : std::getenv("EDITOR");
    std::vector<std::string> words;
    std::stringstream in(value ? value : "");
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

std::string allowlisted_bundle_id(const std::string& bundle_id) { return std::string(editor_of(bundle_id).bundle_id); }

std::vector<std::string> installed_bundle_ids() {
    std::vector<std::string> out;
    for (const auto& e : editors())
        if (installed(e)) out.emplace_back(e.bundle_id);
    return out;
}

std::string validated_open_path(const std::string& path) {
    if (path.empty() || path.front() != '/') throw AppError::other(fmt::format("path must be absolute: {}", path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw AppError::other(fmt::format("path does not exist: {}", path));
    return path;
}

std::string render_icon_data_url(const std::string& bundle_id) {
    const auto& e = editor_of(bundle_id);
    if (!installed(e)) throw AppError::other("the app is not installed");
    if (e.bundle_id == kUserEditor)
        return desktop::theme_icon_data_url({"accessories-text-editor", "text-editor", "text-x-generic"}, kIconSize,
                                            "the editor's icon");
    return desktop::entry_icon_data_url(*installed_desktop_id(e), kIconSize);
}

void run_open(const std::string& bundle_id, const std::string& path) {
    const auto& e = editor_of(bundle_id);
    if (!installed(e)) throw AppError::other("the app is not installed");
    if (e.bundle_id != kUserEditor) return desktop::launch_entry(*installed_desktop_id(e), path);
    // The path is absolute, so it is never read as one of the editor's options.
    auto command = user_editor_command();
    command.push_back(path);
    const bool visual = std::getenv("VISUAL") && *std::getenv("VISUAL");
    if (visual) return desktop::spawn_detached(command);
    // $EDITOR is a terminal editor: it runs inside the user's terminal.
    std::vector<std::string> in_terminal = {"x-terminal-emulator", "-e"};
    in_terminal.insert(in_terminal.end(), command.begin(), command.end());
    desktop::spawn_detached(in_terminal);
}

void add_commands(dispatch::CommandTable& t) {
    t.add_task_pool("code_editor_apps_installed", "", [](dispatch::Call&) -> dispatch::PoolJob {
        return [] {
            try {
                return dispatch::Json(installed_bundle_ids());
            } catch (const std::exception&) {
                return dispatch::Json::array();  // the user interface simply sees no editors
            }
        };
    });
    t.add_task_pool("code_editor_icon_data_url", "editor icon task: ", [](dispatch::Call& c) -> dispatch::PoolJob {
        auto id = allowlisted_bundle_id(c.arg<std::string>("bundleId"));
        {
            auto& cache = icon_cache();
            std::lock_guard lock(cache.mutex);
            if (auto it = cache.urls.find(id); it != cache.urls.end()) return [url = it->second] { return dispatch::Json(url); };
        }
        return [id] {
            auto url = render_icon_data_url(id);
            auto& cache = icon_cache();
            std::lock_guard lock(cache.mutex);
            cache.urls[id] = url;
            return dispatch::Json(url);
        };
    });
    t.add_task_pool("open_in_code_editor", "open in editor task: ", [](dispatch::Call& c) -> dispatch::PoolJob {
        auto path = c.arg<std::string>("path");
        auto id = allowlisted_bundle_id(c.arg<std::string>("bundleId"));
        validated_open_path(path);
        return [id, path] {
            run_open(id, path);
            return dispatch::Json();
        };
    });
}

}  // namespace klavora::code_editors
