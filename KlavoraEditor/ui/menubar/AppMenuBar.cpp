#include "KlavoraEditor/ui/menubar/AppMenuBar.h"

#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/ui/menubar/EditorHelpMenu.h"
#include "KlavoraEditor/ui/menubar/MenuTable.h"

#include <QAction>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>

namespace klavora::editor::AppMenuBar {
namespace {

using namespace menutable;

constexpr const char* kMainMenuProperty = "klavoraMainMenu";

AppMenuActions& installedActions() {
    static AppMenuActions shared;
    return shared;
}

void call(const std::function<void()>& action) {
    if (action) action();
}

std::vector<Item> applicationItems() {
    return {
        item("About Klavora Editor", "orderFrontStandardAboutPanel:"),
        separator(),
        item("Settings…", "showSettings:", ','),
        separator(),
        submenu("Services", {}),
        separator(),
        item("Hide Klavora Editor", "hide:", 'h'),
        item("Hide Others", "hideOtherApplications:", 'h', command | option),
        item("Show All", "unhideAllApplications:"),
        separator(),
        item("Quit Klavora Editor", "terminate:", 'q'),
    };
}

std::vector<Item> fileItems() {
    return {
        fixedItem("New Project", "newProject:", [] { call(AppMenuBar::actions().newProject); }, 'n', command),
        fixedItem("Open Project…", "openProject:", [] { call(AppMenuBar::actions().openProject); }, 'o', command),
        submenu("Open Recent", {}),
        separator(),
        item("Save", "saveDocument:", 's', command),
        item("Save As…", "saveDocumentAs:", 's', command | shift),
        separator(),
        item("Import Media…", "importMedia:", 'i', command),
        item("New Folder", "newLibraryFolder:", 'n', command | shift),
        separator(),
        item("Export…", "presentDelivery:", 'e', command),
        item("Save Frame as Image…", "saveStageImage:", 0, none),
        item("Record Voiceover…", "recordNarration:", 0, none),
    };
}

std::vector<Item> editItems() {
    return {
        item("Undo", "undo:", 'z'),
        item("Redo", "redo:", 'Z'),
        separator(),
        item("Cut", "cut:", 'x'),
        item("Copy", "copy:", 'c'),
        item("Paste", "paste:", 'v'),
        separator(),
        item("Delete", "deleteClosingGap:", kDeleteKey, none),
        item("Replace with Gap", "replaceWithGap:", kForwardDelete, none),
        separator(),
        item("Select All", "selectAll:", 'a'),
        item("Deselect All", "deselectAll:", 'a', command | shift),
        submenu("Select", {item("Clips Ahead on Track", "selectClipsAhead:", 0, none),
                           item("Clips Ahead on All Tracks", "selectAllClipsAhead:", 0, none)}),
        separator(),
        item("Add Cross Dissolve", "addDefaultTransition:", 't', command),
    };
}

std::vector<Item> trimItems() {
    return {
        item("Blade", "bladeAtPlayhead:", 'b', command),
        separator(),
        item("Trim Start", "trimClipStart:", '[', option),
        item("Trim End", "trimClipEnd:", ']', option),
        separator(),
        item("Nudge Left", "nudgeSelectedClipsLeft:", ',', none),
        item("Nudge Right", "nudgeSelectedClipsRight:", '.', none),
    };
}

std::vector<Item> markItems() {
    return {
        item("Add Marker", "addSequenceCue:", 'm', none),
        item("Edit Markers…", "editSequenceCues:", 'm', shift),
        item("Previous Marker", "previousSequenceCue:", 0, none),
        item("Next Marker", "nextSequenceCue:", 0, none),
        separator(),
        item("Set Range Start", "markRangeStart:", 'i', none),
        item("Set Range End", "markRangeEnd:", 'o', none),
        item("Clear Selected Range", "clearRange:", 'x', option),
        separator(),
        submenu("Go to", {item("Start", "goToStart:", kHome, none), item("End", "goToEnd:", kEnd, none), separator(),
                          item("Previous Edit", "goToPreviousEdit:", kUpArrow, none),
                          item("Next Edit", "goToNextEdit:", kDownArrow, none)}),
    };
}

std::vector<Item> clipItems() {
    return {
        item("Reverse Clip", "reverseSelectedMedia:", 0, none),
        item("Freeze Frame", "holdSelectedFrame:", 0, none),
        separator(),
        item("Detach Audio", "detachAudioFromSelection:", 's', control | shift),
        item("Link Clips", "linkSelection:", 0, none),
        separator(),
        item("Nest Clips", "nestSelection:", 'g', command),
        item("Break Apart Nest", "breakApartNest:", 'g', command | shift),
    };
}

std::vector<Item> modifyItems() {
    return {
        item("Transform", "toggleTransformEditing:", 't', shift),
        item("Crop", "toggleCropEditing:", 'c', shift),
        item("Reframe to Subject", "reframeToSubject:", 0, none),
        separator(),
        submenu("Retime", {item("Slow 0.25x", "setSpeedQuarter:", '1', command | option),
                           item("Slow 0.5x", "setSpeedHalf:", '2', command | option),
                           item("Normal 1x", "setSpeedNormal:", '3', command | option),
                           item("Fast 2x", "setSpeedDouble:", '4', command | option),
                           item("Fast 4x", "setSpeedQuadruple:", '5', command | option), separator(),
                           item("Reset Speed", "resetSpeed:", '0', command | option),
                           item("Ripple Later Clips", "toggleRetimeRipple:", 'r', command | option)}),
    };
}

std::vector<Item> viewItems() {
    return {
        submenu("Playback", {item("Play / Pause", "playPause:", ' ', none),
                             item("Loop Playback", "togglePlaybackLoop:", 'l', command), separator(),
                             item("Step Backward", "stepFrameBackward:", kLeftArrow, none),
                             item("Step Forward", "stepFrameForward:", kRightArrow, none),
                             item("Skip Backward", "skipFramesBackward:", kLeftArrow, shift),
                             item("Skip Forward", "skipFramesForward:", kRightArrow, shift), separator(),
                             item("Shuttle Backward", "shuttleBackward:", 'j', none),
                             item("Stop", "shuttleStop:", 'k', none),
                             item("Shuttle Forward", "shuttleForward:", 'l', none)}),
        separator(),
        submenu("Show in Workspace", {item("Library", "toggleWorkspaceLibrary:", '1', command | control),
                                      item("Inspector", "toggleWorkspaceInspector:", '4', command), separator(),
                                      item("Track Controls", "toggleTrackControls:", 0, none),
                                      item("Colors Palette", "toggleColorsPalette:", 0, none)}),
        separator(),
        item("Zoom In", "zoomTimelineInAction:", '=', command),
        item("Zoom Out", "zoomTimelineOutAction:", '-', command),
        item("Zoom to Fit", "zoomTimelineToFitAction:", 'z', shift),
        separator(),
        item("Snapping", "toggleSnapping:", 'n', none),
        separator(),
        item("Enter Full Screen", "toggleFullScreen:", 'f', command | control),
    };
}

std::vector<Item> windowItems() {
    return {
        item("Close", "performClose:", 'w'),
        separator(),
        item("Minimize", "performMiniaturize:", 'm'),
        item("Zoom", "performZoom:"),
        separator(),
        item("Bring All to Front", "arrangeInFront:"),
    };
}

QString recentTitle(const std::filesystem::path& url) {
    auto name = url.filename();
    if (name.empty()) name = url.parent_path().filename();
    return QString::fromStdString(name.stem().string());
}

QMenu* findSubmenu(QMenu& menu, const QString& title) {
    for (auto* action : menu.actions())
        if (action->menu() && action->text() == title) return action->menu();
    return nullptr;
}

}  // namespace

void installActions(AppMenuActions actions) { installedActions() = std::move(actions); }
const AppMenuActions& actions() { return installedActions(); }

QMenuBar* makeMainMenu(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName("mainMenu");
    bar->setProperty(kMainMenuProperty, true);
    auto* application = makeMenu("Klavora Editor", applicationItems(), bar);
    // This system has no services menu: the submenu stays, empty and disabled.
    if (auto* services = findSubmenu(*application, "Services")) services->setEnabled(false);
    if (auto* others = application->findChild<QAction*>("hideOtherApplications:"))
        others->setToolTip("Hiding other applications is not available on this system.");
    bar->addMenu(application);
    auto* file = makeMenu("File", fileItems(), bar);
    if (auto* recent = findSubmenu(*file, "Open Recent")) {
        recent->setObjectName("openRecent");
        recent->setToolTipsVisible(true);
        QObject::connect(recent, &QMenu::aboutToShow, recent, [recent] {
            if (auto& registry = installedActions().projectRegistry) rebuildRecentProjects(*recent, registry());
        });
    }
    bar->addMenu(file);
    bar->addMenu(makeMenu("Edit", editItems(), bar));
    bar->addMenu(makeMenu("Trim", trimItems(), bar));
    bar->addMenu(makeMenu("Mark", markItems(), bar));
    bar->addMenu(makeMenu("Clip", clipItems(), bar));
    bar->addMenu(makeMenu("Modify", modifyItems(), bar));
    bar->addMenu(makeMenu("View", viewItems(), bar));
    auto* window = makeMenu("Window", windowItems(), bar);
    QObject::connect(window, &QMenu::aboutToShow, window, [window] { refreshWindowList(*window); });
    bar->addMenu(window);
    bar->addMenu(EditorHelpMenu::makeHelpMenu(bar));
    return bar;
}

QMenuBar* mainMenuOf(const QWidget* window) {
    if (!window) return nullptr;
    for (auto* bar : window->findChildren<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->property(kMainMenuProperty).toBool()) return bar;
    return nullptr;
}

bool installOn(QWidget* window) {
    if (!window || mainMenuOf(window)) return false;
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        main->setMenuBar(makeMainMenu(main));
        return true;
    }
    auto* layout = window->layout();
    if (!layout) return false;
    layout->setMenuBar(makeMainMenu(window));
    return true;
}

void rebuildRecentProjects(QMenu& menu, const ProjectStore& registry) {
    menu.clear();
    auto entries = registry.entries();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ProjectListing& a, const ProjectListing& b) { return a.lastOpenedDate > b.lastOpenedDate; });
    constexpr std::size_t kMostRecent = 10;
    std::size_t added = 0;
    for (const auto& entry : entries) {
        if (added == kMostRecent) break;
        std::error_code error;
        if (!std::filesystem::exists(entry.url, error)) continue;  // moved or deleted: never listed
        auto* action = menu.addAction(recentTitle(entry.url));
        action->setToolTip(QString::fromStdString(entry.url.string()));
        action->setData(QString::fromStdString(entry.url.string()));
        QObject::connect(action, &QAction::triggered, action, [action] {
            auto path = action->data().toString();
            if (path.isEmpty() || !installedActions().openRecent) return;
            installedActions().openRecent(std::filesystem::path(path.toStdString()));
        });
        ++added;
    }
    if (added == 0) menu.addAction("Nothing Opened Yet")->setEnabled(false);
}

void perform(const std::string& action) { menutable::perform(action); }

}  // namespace klavora::editor::AppMenuBar
