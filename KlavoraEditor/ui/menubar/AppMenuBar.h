#pragma once
// The editor's main menu. On Linux every editor window carries its own menu bar at its top (there
// is no global menu bar); each one is built by makeMainMenu. Items with a fixed receiver go to the
// application (About, Settings, New and Open Project, Open Recent, Help, Quit); every other item
// is sent by name ("copy:") to the controller of the active window (MenuCommandTarget), which also
// validates the items (enabled, check mark, title) each time a menu opens; an item nobody takes is
// disabled. The window commands (Close, Minimize, Zoom, Full Screen, Bring All to Front) fall back
// to the window itself when the controller does not take them. Main thread only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

namespace klavora::editor {

class ProjectStore;

// What the application does for its own menu items; installed once by the program.
struct AppMenuActions {
    std::function<void()> newProject;
    std::function<void()> openProject;
    std::function<void(const std::filesystem::path&)> openRecent;
    std::function<void()> showSettings;
    std::function<void()> showKeyBindings;
    std::function<void()> showAutomationSettings;
    std::function<void()> quit;
    std::function<ProjectStore&()> projectRegistry;  // the recent list's source
};

namespace AppMenuBar {

void installActions(AppMenuActions actions);
const AppMenuActions& actions();

// A fresh main menu; each call builds new menus.
QMenuBar* makeMainMenu(QWidget* parent = nullptr);
// Gives `window` a main menu when it has none yet; true when one was added.
bool installOn(QWidget* window);
QMenuBar* mainMenuOf(const QWidget* window);

// Rebuilds an "Open Recent" menu from the registry: the ten most recently opened projects whose
// package still exists, newest first, or the disabled "Nothing Opened Yet".
void rebuildRecentProjects(QMenu& menu, const ProjectStore& registry);

// Sends a menu item's action to the active window's controller (or its fallback).
void perform(const std::string& action);

}  // namespace AppMenuBar

}  // namespace klavora::editor
