#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include "platform/folders/folders.h"

#include <unistd.h>

extern char** environ;

namespace klavora::editor {

std::string rawValue(EditorLaunchMode mode) { return mode == EditorLaunchMode::headless ? "headless" : "visible"; }

std::optional<EditorLaunchMode> launchModeFromRaw(const std::string& raw) {
    if (raw == "visible") return EditorLaunchMode::visible;
    if (raw == "headless") return EditorLaunchMode::headless;
    return std::nullopt;
}

namespace EditorLaunch {

EditorLaunchMode mode(const Arguments& arguments) {
    for (const auto& argument : arguments)
        if (argument == "--headless") return EditorLaunchMode::headless;
    return EditorLaunchMode::visible;
}

std::string expandTilde(const std::string& path) {
    if (path == "~") return EditorUserHome::home().string();
    if (path.rfind("~/", 0) == 0) return (EditorUserHome::home() / path.substr(2)).string();
    return path;
}

std::optional<std::filesystem::path> launchProjectURL(const Arguments& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "--project" && i + 1 < arguments.size()) return expandTilde(arguments[i + 1]);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        static const std::string suffix = ".klproject";
        if (argument.size() >= suffix.size() && argument.compare(argument.size() - suffix.size(), suffix.size(), suffix) == 0)
            return expandTilde(argument);
    }
    return std::nullopt;
}

bool isAppearance(const std::string& word) { return word == "system" || word == "light" || word == "dark"; }

std::optional<std::string> launchAppearance(const Environment& environment, const Arguments& arguments) {
    if (auto it = environment.find("KLAVORA_EDITOR_APPEARANCE"); it != environment.end())
        return isAppearance(it->second) ? std::optional(it->second) : std::nullopt;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--appearance") return isAppearance(arguments[i + 1]) ? std::optional(arguments[i + 1]) : std::nullopt;
    return std::nullopt;
}

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

}  // namespace EditorLaunch

std::string editorVersionString() { return KLAVORA_EDITOR_VERSION; }

namespace EditorUserHome {

std::filesystem::path home() {
    if (auto folder = platform::folders::home()) return *folder;
    return "/";
}
std::filesystem::path applicationSupportDirectory() {
    if (auto folder = platform::folders::application_support()) return *folder;
    return home() / ".local/share";
}
std::filesystem::path documentsDirectory() {
    if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && *xdg == '/') return xdg;
    return home() / "Documents";
}
std::filesystem::path logsDirectory() {
    if (auto folder = platform::folders::logs()) return *folder;
    return home() / ".local/state";
}
std::filesystem::path cachesDirectory() {
    if (auto folder = platform::folders::caches()) return *folder;
    return home() / ".cache";
}

}  // namespace EditorUserHome
}  // namespace klavora::editor
