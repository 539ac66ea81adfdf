#include "KlavoraEditor/persistence/store/ProjectListFile.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/ui/menubar/AppMenuBar.h"
#include "KlavoraEditor/ui/menutarget/MenuCommandTarget.h"
#include "testsupport/temp_dir.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <map>

using namespace klavora::editor;

namespace {

void ensureApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "menubar-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

// One line per entry, in menu order: "Menu > Submenu | title | keys | action", "-" for separators.
std::vector<std::string> describe(QMenu& menu, const std::string& path) {
    std::vector<std::string> out;
    for (auto* action : menu.actions()) {
        if (action->isSeparator()) {
            out.push_back(path + " | -");
        } else if (action->menu()) {
            out.push_back(path + " | " + action->text().toStdString() + " | submenu");
            auto nested = describe(*action->menu(), path + " > " + action->text().toStdString());
            out.insert(out.end(), nested.begin(), nested.end());
        } else {
            out.push_back(path + " | " + action->text().toStdString() + " | " +
                          action->shortcut().toString(QKeySequence::PortableText).toStdString() + " | " +
                          action->objectName().toStdString());
        }
    }
    return out;
}

// Key text in the table is normalised through QKeySequence so modifier order does not matter.
std::string keys(const char* portable) {
    return QKeySequence::fromString(portable, QKeySequence::PortableText).toString(QKeySequence::PortableText).toStdString();
}

struct Row {
    const char* path;
    const char* title;  // nullptr: separator
    const char* keys = "";
    const char* action = "";  // nullptr: submenu
};

std::string line(const Row& row) {
    if (!row.title) return std::string(row.path) + " | -";
    if (!row.action) return std::string(row.path) + " | " + row.title + " | submenu";
    return std::string(row.path) + " | " + row.title + " | " + keys(row.keys) + " | " + row.action;
}

const std::vector<Row> kExpectedMenus = {
    {"Klavora Editor", "About Klavora Editor", "", "orderFrontStandardAboutPanel:"},
    {"Klavora Editor", nullptr},
    {"Klavora Editor", "Settings…", "Ctrl+,", "showSettings:"},
    {"Klavora Editor", nullptr},
    {"Klavora Editor", "Services", "", nullptr},
    {"Klavora Editor", nullptr},
    {"Klavora Editor", "Hide Klavora Editor", "Ctrl+H", "hide:"},
    {"Klavora Editor", "Hide Others", "Ctrl+Alt+H", "hideOtherApplications:"},
    {"Klavora Editor", "Show All", "", "unhideAllApplications:"},
    {"Klavora Editor", nullptr},
    {"Klavora Editor", "Quit Klavora Editor", "Ctrl+Q", "terminate:"},
    {"File", "New Project", "Ctrl+N", "newProject:"},
    {"File", "Open Project…", "Ctrl+O", "openProject:"},
    {"File", "Open Recent", "", nullptr},
    {"File", nullptr},
    {"File", "Save", "Ctrl+S", "saveDocument:"},
    {"File", "Save As…", "Ctrl+Shift+S", "saveDocumentAs:"},
    {"File", nullptr},
    {"File", "Import Media…", "Ctrl+I", "importMedia:"},
    {"File", "New Folder", "Ctrl+Shift+N", "newLibraryFolder:"},
    {"File", nullptr},
    {"File", "Export…", "Ctrl+E", "presentDelivery:"},
    {"File", "Save Frame as Image…", "", "saveStageImage:"},
    {"File", "Record Voiceover…", "", "recordNarration:"},
    {"Edit", "Undo", "Ctrl+Z", "undo:"},
    {"Edit", "Redo", "Ctrl+Shift+Z", "redo:"},
    {"Edit", nullptr},
    {"Edit", "Cut", "Ctrl+X", "cut:"},
    {"Edit", "Copy", "Ctrl+C", "copy:"},
    {"Edit", "Paste", "Ctrl+V", "paste:"},
    {"Edit", nullptr},
    {"Edit", "Delete", "Backspace", "deleteClosingGap:"},
    {"Edit", "Replace with Gap", "Del", "replaceWithGap:"},
    {"Edit", nullptr},
    {"Edit", "Select All", "Ctrl+A", "selectAll:"},
    {"Edit", "Deselect All", "Ctrl+Shift+A", "deselectAll:"},
    {"Edit", "Select", "", nullptr},
    {"Edit > Select", "Clips Ahead on Track", "", "selectClipsAhead:"},
    {"Edit > Select", "Clips Ahead on All Tracks", "", "selectAllClipsAhead:"},
    {"Edit", nullptr},
    {"Edit", "Add Cross Dissolve", "Ctrl+T", "addDefaultTransition:"},
    {"Trim", "Blade", "Ctrl+B", "bladeAtPlayhead:"},
    {"Trim", nullptr},
    {"Trim", "Trim Start", "Alt+[", "trimClipStart:"},
    {"Trim", "Trim End", "Alt+]", "trimClipEnd:"},
    {"Trim", nullptr},
    {"Trim", "Nudge Left", ",", "nudgeSelectedClipsLeft:"},
    {"Trim", "Nudge Right", ".", "nudgeSelectedClipsRight:"},
    {"Mark", "Add Marker", "M", "addSequenceCue:"},
    {"Mark", "Edit Markers…", "Shift+M", "editSequenceCues:"},
    {"Mark", "Previous Marker", "", "previousSequenceCue:"},
    {"Mark", "Next Marker", "", "nextSequenceCue:"},
    {"Mark", nullptr},
    {"Mark", "Set Range Start", "I", "markRangeStart:"},
    {"Mark", "Set Range End", "O", "markRangeEnd:"},
    {"Mark", "Clear Selected Range", "Alt+X", "clearRange:"},
    {"Mark", nullptr},
    {"Mark", "Go to", "", nullptr},
    {"Mark > Go to", "Start", "Home", "goToStart:"},
    {"Mark > Go to", "End", "End", "goToEnd:"},
    {"Mark > Go to", nullptr},
    {"Mark > Go to", "Previous Edit", "Up", "goToPreviousEdit:"},
    {"Mark > Go to", "Next Edit", "Down", "goToNextEdit:"},
    {"Clip", "Reverse Clip", "", "reverseSelectedMedia:"},
    {"Clip", "Freeze Frame", "", "holdSelectedFrame:"},
    {"Clip", nullptr},
    {"Clip", "Detach Audio", "Meta+Shift+S", "detachAudioFromSelection:"},
    {"Clip", "Link Clips", "", "linkSelection:"},
    {"Clip", nullptr},
    {"Clip", "Nest Clips", "Ctrl+G", "nestSelection:"},
    {"Clip", "Break Apart Nest", "Ctrl+Shift+G", "breakApartNest:"},
    {"Modify", "Transform", "Shift+T", "toggleTransformEditing:"},
    {"Modify", "Crop", "Shift+C", "toggleCropEditing:"},
    {"Modify", "Reframe to Subject", "", "reframeToSubject:"},
    {"Modify", nullptr},
    {"Modify", "Retime", "", nullptr},
    {"Modify > Retime", "Slow 0.25x", "Ctrl+Alt+1", "setSpeedQuarter:"},
    {"Modify > Retime", "Slow 0.5x", "Ctrl+Alt+2", "setSpeedHalf:"},
    {"Modify > Retime", "Normal 1x", "Ctrl+Alt+3", "setSpeedNormal:"},
    {"Modify > Retime", "Fast 2x", "Ctrl+Alt+4", "setSpeedDouble:"},
    {"Modify > Retime", "Fast 4x", "Ctrl+Alt+5", "setSpeedQuadruple:"},
    {"Modify > Retime", nullptr},
    {"Modify > Retime", "Reset Speed", "Ctrl+Alt+0", "resetSpeed:"},
    {"Modify > Retime", "Ripple Later Clips", "Ctrl+Alt+R", "toggleRetimeRipple:"},
    {"View", "Playback", "", nullptr},
    {"View > Playback", "Play / Pause", "Space", "playPause:"},
    {"View > Playback", "Loop Playback", "Ctrl+L", "togglePlaybackLoop:"},
    {"View > Playback", nullptr},
    {"View > Playback", "Step Backward", "Left", "stepFrameBackward:"},
    {"View > Playback", "Step Forward", "Right", "stepFrameForward:"},
    {"View > Playback", "Skip Backward", "Shift+Left", "skipFramesBackward:"},
    {"View > Playback", "Skip Forward", "Shift+Right", "skipFramesForward:"},
    {"View > Playback", nullptr},
    {"View > Playback", "Shuttle Backward", "J", "shuttleBackward:"},
    {"View > Playback", "Stop", "K", "shuttleStop:"},
    {"View > Playback", "Shuttle Forward", "L", "shuttleForward:"},
    {"View", nullptr},
    {"View", "Show in Workspace", "", nullptr},
    {"View > Show in Workspace", "Library", "Ctrl+Meta+1", "toggleWorkspaceLibrary:"},
    {"View > Show in Workspace", "Inspector", "Ctrl+4", "toggleWorkspaceInspector:"},
    {"View > Show in Workspace", nullptr},
    {"View > Show in Workspace", "Track Controls", "", "toggleTrackControls:"},
    {"View > Show in Workspace", "Colors Palette", "", "toggleColorsPalette:"},
    {"View", nullptr},
    {"View", "Zoom In", "Ctrl+=", "zoomTimelineInAction:"},
    {"View", "Zoom Out", "Ctrl+-", "zoomTimelineOutAction:"},
    {"View", "Zoom to Fit", "Shift+Z", "zoomTimelineToFitAction:"},
    {"View", nullptr},
    {"View", "Snapping", "N", "toggleSnapping:"},
    {"View", nullptr},
    {"View", "Enter Full Screen", "Ctrl+Meta+F", "toggleFullScreen:"},
    {"Window", "Close", "Ctrl+W", "performClose:"},
    {"Window", nullptr},
    {"Window", "Minimize", "Ctrl+M", "performMiniaturize:"},
    {"Window", "Zoom", "", "performZoom:"},
    {"Window", nullptr},
    {"Window", "Bring All to Front", "", "arrangeInFront:"},
    {"Help", "Keyboard Shortcuts", "Ctrl+/", "showKeyBindings:"},
    {"Help", "MCP & CLI", "", "showAutomationSettings:"},
    {"Help", nullptr},
    {"Help", "Third-Party Notices…", "", "show:"},
};

QAction* findAction(QMenuBar& bar, const char* name) { return bar.findChild<QAction*>(name); }

// Stands in for a project window's controller: takes a few actions and records what it runs.
class RecordingTarget : public MenuCommandTarget {
public:
    std::vector<std::string> performed;
    bool performMenuAction(std::string_view action) override {
        if (!takes(action)) return false;
        performed.emplace_back(action);
        return true;
    }
    bool validateMenuItem(MenuItemState& item) override {
        if (!takes(item.action)) return false;
        validated[item.action] = item.keyEquivalent;
        if (item.action == "paste:") item.enabled = false;
        if (item.action == "toggleSnapping:") item.checked = true;
        if (item.action == "toggleFullScreen:") item.title = "Exit Full Screen";
        return true;
    }
    std::map<std::string, QString> validated;

private:
    static bool takes(std::string_view action) {
        static const std::set<std::string_view> taken{"copy:",
                                                      "paste:",
                                                      "redo:",
                                                      "deleteClosingGap:",
                                                      "replaceWithGap:",
                                                      "addSequenceCue:",
                                                      "editSequenceCues:",
                                                      "toggleWorkspaceLibrary:",
                                                      "toggleWorkspaceInspector:",
                                                      "toggleSnapping:",
                                                      "toggleFullScreen:",
                                                      "saveDocument:"};
        return taken.count(action) > 0;
    }
};

// A window with a main menu, active, with the target attached.
struct ActiveWindow {
    QWidget window;
    RecordingTarget target;
    QMenuBar* bar = nullptr;
    ActiveWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QWidget(&window));
        EXPECT_TRUE(AppMenuBar::installOn(&window));
        EXPECT_FALSE(AppMenuBar::installOn(&window));  // one per window
        bar = AppMenuBar::mainMenuOf(&window);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        MenuCommandTarget::attach(&window, &target);
    }
    ~ActiveWindow() { MenuCommandTarget::detach(&window, &target); }
    QMenu* menu(const QString& title) {
        for (auto* action : bar->actions())
            if (action->menu() && action->text() == title) return action->menu();
        return nullptr;
    }
};

std::vector<ProjectListing> listing(const std::filesystem::path& folder, const std::vector<std::pair<std::string, bool>>& projects) {
    std::vector<ProjectListing> out;
    double opened = 1000;
    int n = 0;
    for (const auto& [name, exists] : projects) {
        auto url = folder / (name + ".klproject");
        if (exists) std::filesystem::create_directories(url);
        char id[37];
        std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012d", ++n);
        out.push_back(ProjectListing{id, url, 1, opened});
        opened -= 10;  // listed newest first
    }
    return out;
}

std::shared_ptr<ProjectStore> registryWith(const testsupport::TempDir& dir, std::vector<ProjectListing> entries) {
    // Stored oldest first, so the menu's ordering is what puts them newest first.
    std::reverse(entries.begin(), entries.end());
    auto file = dir / "projects.json";
    std::ofstream(file) << *ProjectListFile::encode(entries, std::nullopt);
    auto store = ProjectStore::create(file, ProjectStore::Environment::immediate([](auto, auto) {}));
    EXPECT_EQ(store->entries().size(), entries.size());
    return store;
}

std::vector<std::string> titles(QMenu& menu) {
    std::vector<std::string> out;
    for (auto* action : menu.actions()) out.push_back(action->text().toStdString());
    return out;
}

}  // namespace

TEST(AppMenuBar, MenusItemsKeysAndActionsInOrder) {
    ensureApplication();
    std::unique_ptr<QMenuBar> bar(AppMenuBar::makeMainMenu());
    std::vector<std::string> topLevel, actual;
    for (auto* action : bar->actions()) {
        ASSERT_TRUE(action->menu());
        topLevel.push_back(action->text().toStdString());
        auto lines = describe(*action->menu(), action->text().toStdString());
        actual.insert(actual.end(), lines.begin(), lines.end());
    }
    EXPECT_EQ(topLevel, (std::vector<std::string>{"Klavora Editor", "File", "Edit", "Trim", "Mark", "Clip", "Modify",
                                                   "View", "Window", "Help"}));
    std::vector<std::string> expected;
    for (const auto& row : kExpectedMenus) expected.push_back(line(row));
    EXPECT_EQ(actual, expected);
    // Every key combination is distinct.
    std::map<QKeySequence, std::string> owners;
    for (auto* action : bar->findChildren<QAction*>()) {
        if (action->shortcut().isEmpty()) continue;
        EXPECT_TRUE(owners.emplace(action->shortcut(), action->objectName().toStdString()).second)
            << action->objectName().toStdString() << " shares " << action->shortcut().toString().toStdString();
    }
    // Two builds are independent menus.
    std::unique_ptr<QMenuBar> second(AppMenuBar::makeMainMenu());
    EXPECT_NE(findAction(*bar, "copy:"), findAction(*second, "copy:"));
}

TEST(AppMenuBar, OpenRecentListsTheTenNewestProjectsThatStillExist) {
    ensureApplication();
    testsupport::TempDir dir;
    std::unique_ptr<QMenuBar> bar(AppMenuBar::makeMainMenu());
    auto* recent = bar->findChild<QMenu*>("openRecent");
    ASSERT_TRUE(recent);

    struct Case {
        std::vector<std::pair<std::string, bool>> projects;
        std::vector<std::string> listed;
    };
    std::vector<std::pair<std::string, bool>> twelve;
    std::vector<std::string> newestTen;
    for (int i = 1; i <= 12; ++i) twelve.push_back({"P" + std::to_string(i), true});
    for (int i = 1; i <= 10; ++i) newestTen.push_back("P" + std::to_string(i));
    const std::vector<Case> cases = {
        {twelve, newestTen},
        {{{"Gone1", false}, {"Gone2", false}}, {"Nothing Opened Yet"}},
        {{{"M1", false}, {"A", true}, {"M2", false}, {"M3", false}, {"B", true}, {"M4", false}, {"C", true}, {"M5", false}},
         {"A", "B", "C"}},
        {{}, {"Nothing Opened Yet"}},
    };
    int round = 0;
    for (const auto& test : cases) {
        testsupport::TempDir folder;
        auto store = registryWith(dir, listing(folder.path(), test.projects));
        AppMenuActions actions;
        actions.projectRegistry = [store]() -> ProjectStore& { return *store; };
        std::filesystem::path opened;
        actions.openRecent = [&opened](const std::filesystem::path& url) { opened = url; };
        AppMenuBar::installActions(actions);
        emit recent->aboutToShow();
        EXPECT_EQ(titles(*recent), test.listed) << "case " << round++;
        auto* first = recent->actions().front();
        if (test.listed.front() == "Nothing Opened Yet") {
            EXPECT_FALSE(first->isEnabled());
            continue;
        }
        auto path = folder / (test.listed.front() + ".klproject");
        EXPECT_EQ(first->toolTip().toStdString(), path.string());
        first->trigger();
        EXPECT_EQ(opened, path);
    }
    AppMenuBar::installActions({});
}

TEST(AppMenuBar, ItemsAreValidatedAndSentToTheActiveWindowsController) {
    ensureApplication();
    ActiveWindow active;
    auto* edit = active.menu("Edit");
    ASSERT_TRUE(edit);
    emit edit->aboutToShow();
    EXPECT_TRUE(findAction(*active.bar, "copy:")->isEnabled());
    EXPECT_FALSE(findAction(*active.bar, "paste:")->isEnabled());  // the controller said no
    EXPECT_FALSE(findAction(*active.bar, "cut:")->isEnabled());    // nobody takes it
    EXPECT_EQ(active.target.validated["redo:"], "Z");
    emit edit->aboutToHide();

    auto* view = active.menu("View");
    emit view->aboutToShow();
    auto* snapping = findAction(*active.bar, "toggleSnapping:");
    EXPECT_TRUE(snapping->isCheckable());
    EXPECT_TRUE(snapping->isChecked());
    EXPECT_EQ(findAction(*active.bar, "toggleFullScreen:")->text(), "Exit Full Screen");
    emit view->aboutToHide();

    findAction(*active.bar, "copy:")->trigger();
    findAction(*active.bar, "paste:")->trigger();  // validated off: not performed
    findAction(*active.bar, "cut:")->trigger();    // no receiver: nothing happens
    EXPECT_EQ(active.target.performed, (std::vector<std::string>{"copy:"}));

    // Keys reach the same actions.
    active.target.performed.clear();
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* action;
    };
    const std::vector<Key> keys = {
        {Qt::Key_C, Qt::ControlModifier, "copy:"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "redo:"},
        {Qt::Key_Backspace, Qt::NoModifier, "deleteClosingGap:"},
        {Qt::Key_Delete, Qt::NoModifier, "replaceWithGap:"},
        {Qt::Key_M, Qt::NoModifier, "addSequenceCue:"},
        {Qt::Key_M, Qt::ShiftModifier, "editSequenceCues:"},
        {Qt::Key_1, Qt::ControlModifier | Qt::MetaModifier, "toggleWorkspaceLibrary:"},
        {Qt::Key_4, Qt::ControlModifier, "toggleWorkspaceInspector:"},
        {Qt::Key_S, Qt::ControlModifier, "saveDocument:"},
    };
    std::vector<std::string> expected;
    for (const auto& key : keys) {
        QTest::keyClick(&active.window, key.key, key.modifiers);
        expected.push_back(key.action);
    }
    EXPECT_EQ(active.target.performed, expected);
}

TEST(AppMenuBar, ApplicationItemsGoToTheApplication) {
    ensureApplication();
    ActiveWindow active;
    std::vector<std::string> calls;
    AppMenuActions actions;
    actions.newProject = [&] { calls.push_back("new"); };
    actions.openProject = [&] { calls.push_back("open"); };
    actions.showSettings = [&] { calls.push_back("settings"); };
    actions.showKeyBindings = [&] { calls.push_back("keys"); };
    actions.showAutomationSettings = [&] { calls.push_back("automation"); };
    AppMenuBar::installActions(actions);
    for (auto* name : {"newProject:", "openProject:", "showSettings:", "showKeyBindings:", "showAutomationSettings:"})
        findAction(*active.bar, name)->trigger();
    QTest::keyClick(&active.window, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"new", "open", "settings", "keys", "automation", "keys"}));

    // Hiding other applications is not available here; the window's own commands work without a controller.
    auto* application = active.menu("Klavora Editor");
    emit application->aboutToShow();
    EXPECT_FALSE(findAction(*active.bar, "hideOtherApplications:")->isEnabled());
    EXPECT_TRUE(findAction(*active.bar, "showSettings:")->isEnabled());
    auto* window = active.menu("Window");
    emit window->aboutToShow();
    EXPECT_TRUE(findAction(*active.bar, "performClose:")->isEnabled());
    EXPECT_EQ(window->actions().back()->text(), active.window.windowTitle().isEmpty() ? "Klavora Editor" : active.window.windowTitle());
    EXPECT_TRUE(window->actions().back()->isChecked());
    AppMenuBar::installActions({});
}
