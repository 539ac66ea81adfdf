#pragma once
// What the editor's start-up reads from its own process: the launch mode, the project and the
// appearance asked for on the command line or in the environment, the editor's version, and the
// per-user folders it writes to.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

using Arguments = std::vector<std::string>;  // program path first
using Environment = std::map<std::string, std::string>;

enum class EditorLaunchMode { visible, headless };

std::string rawValue(EditorLaunchMode mode);
std::optional<EditorLaunchMode> launchModeFromRaw(const std::string& raw);

namespace EditorLaunch {
// Headless when any argument is exactly "--headless".
EditorLaunchMode mode(const Arguments& arguments);
// The path after "--project", else the first argument after the program path ending in
// ".klproject"; a leading "~" is expanded.
std::optional<std::filesystem::path> launchProjectURL(const Arguments& arguments);
// KLAVORA_EDITOR_APPEARANCE when set (only an exact word counts), else "--appearance <word>".
std::optional<std::string> launchAppearance(const Environment& environment, const Arguments& arguments);
bool isAppearance(const std::string& word);  // "system", "light" or "dark"
Environment processEnvironment();
std::string expandTilde(const std::string& path);
}  // namespace EditorLaunch

// The editor's version: the build's version, shared with the main application.
std::string editorVersionString();

// The per-user folders the editor writes to (XDG folders on this system).
namespace EditorUserHome {
std::filesystem::path home();
std::filesystem::path applicationSupportDirectory();
std::filesystem::path documentsDirectory();
std::filesystem::path logsDirectory();
std::filesystem::path cachesDirectory();
}  // namespace EditorUserHome

// The main application's identifier: names the folder of the shared runtime directory.
inline constexpr const char* kMainApplicationIdentifier = "com.klavora.zem";
inline constexpr const char* kEditorIdentifier = "com.klavora.zem.editor";

}  // namespace klavora::editor
