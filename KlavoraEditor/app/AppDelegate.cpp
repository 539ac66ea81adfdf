#include "KlavoraEditor/app/AppDelegate.h"
#include "KlavoraEditor/app/DeliverySetup.h"

#include "KlavoraEditor/app/DerivedFileUpkeep.h"
#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/app/MainThread.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/text/SystemFontCatalog.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/server/runtime/EditorClientLeases.h"
#include "KlavoraEditor/server/runtime/ProductMetrics.h"
#include "KlavoraEditor/ui/launcher/LauncherWindowController.h"
#include "KlavoraEditor/app/EditorPanes.h"
#include "KlavoraEditor/ui/menubar/AppMenuBar.h"
#include "KlavoraEditor/ui/workspace/WorkbenchView.h"
#include "KlavoraEditor/ui/storeui/ProjectSettingsConflictSheet.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace klavora::editor::AppDelegate {
namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

void installLauncherActions() {
    LauncherActions actions;
    actions.projects = [] {
        auto entries = ProjectStore::shared().entries();
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.lastOpenedDate > b.lastOpenedDate; });
        return entries;
    };
    actions.openProject = [](const std::filesystem::path& url) {
        EditorShell::shared().openProjectAsync(url, true, [url](ProjectDocument*, std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                EditorLog::error("package", "open project failed path=" + url.string() + " error=" + e.what());
            }
        });
    };
    actions.projectsFolder = [] { return EditorShell::defaultProjectsFolder(); };
    actions.createProject = [](const std::string& name, const std::filesystem::path& folder, int fps, CanvasSize size,
                               auto done) {
        EditorShell::CanvasSettings canvas{fps, size.width, size.height};
        EditorShell::shared().createProjectAsync(name, folder, true, [done](ProjectDocument*, std::exception_ptr error) {
            if (!error) return done(std::nullopt);
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                done(std::optional<std::string>(e.what()));
            }
        }, canvas);
    };
    actions.openProjectWithPanel = [] { EditorShell::shared().openProjectWithPanel(); };
    actions.mcpEndpoint = [] { return EditorShell::shared().mcpEndpoint(); };
    actions.appearance = [] { return EditorShell::storedAppearance(); };
    actions.setAppearance = [](const std::string& appearance) { EditorShell::shared().applyAppearance(appearance, true); };
    LauncherWindowController::install(std::move(actions));
    // The home view follows the registry: projects created or opened elsewhere show up at once.
    ProjectStore::shared().onChange = [] {
        if (auto* launcher = LauncherWindowController::existing()) launcher->view()->reloadProjects();
    };
}

// What the main menu's application items do.
void installMenuActions() {
    AppMenuActions actions;
    actions.newProject = [] {
        auto& launcher = LauncherWindowController::shared();
        launcher.showWindow();
        launcher.view()->showProjectCreator();
    };
    actions.openProject = [] { EditorShell::shared().openProjectWithPanel(); };
    actions.openRecent = [](const std::filesystem::path& url) {
        EditorShell::shared().openProjectAsync(url, true, [url](ProjectDocument*, std::exception_ptr error) {
            if (!error) return;
            std::string reason = "unknown error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                reason = e.what();
            }
            EditorLog::error("package", "open recent project failed path=" + url.string() + " error=" + reason);
            QMessageBox::warning(QApplication::activeWindow(), "The project could not be opened.",
                                 QString::fromStdString(reason));
        });
    };
    auto showSettings = [](SettingsSection section) {
        auto& launcher = LauncherWindowController::shared();
        launcher.showWindow();
        launcher.view()->showSettings(section);
    };
    actions.showSettings = [showSettings] { showSettings(SettingsSection::general); };
    actions.showAutomationSettings = [showSettings] { showSettings(SettingsSection::automation); };
    actions.showKeyBindings = [] {
        QMessageBox::information(QApplication::activeWindow(), "Keyboard Shortcuts",
                                 "The keyboard shortcut settings are not built yet.");
    };
    actions.quit = [] { EditorShell::shared().quitAfterSaving(); };
    actions.projectRegistry = []() -> ProjectStore& { return ProjectStore::shared(); };
    AppMenuBar::installActions(std::move(actions));
}

}  // namespace

void installTerminationSignals() {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        (void)!::read(signalPipe[0], &byte, 1);
        EditorLog::write(EditorLog::Level::info, "lifecycle", "termination signal received; saving, then quitting");
        EditorShell::shared().quitAfterSaving();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool applicationDidFinishLaunching(const Arguments& arguments) {
    auto& store = EditorRuntimeStore::shared();
    try {
        store.acquireLock();
    } catch (const std::exception& error) {
        EditorLog::write(EditorLog::Level::error, "control", std::string("runtime lock failed: ") + error.what());
        return false;
    }
    auto environment = EditorLaunch::processEnvironment();
    auto mode = EditorLaunch::mode(arguments);
    ProductMetrics::Recorder::shared().start(std::make_shared<UsageSpool>(store.directory() / "usage"), rawValue(mode),
                                             environment.count("KLAVORA_ZEM_PID") > 0);
    installLauncherActions();
    installMenuActions();
    registerEditorPanes();
    WorkbenchView::install();
    ProjectSettingsConflictSheet::install([](DocumentSession& document) -> SettingsConflictSession* {
        auto* session = dynamic_cast<EditorSession*>(&document);
        return session ? &session->settingsConflictSession() : nullptr;
    });
    // The font picker finds the installed families ready when it first opens.
    SystemFontCatalog::prewarmFonts([](std::function<void()> work) { onMainAsync(std::move(work)); });
    installDelivery([] { return EditorShell::shared().openDocuments(); });
    auto& shell = EditorShell::shared();
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, [] { EditorShell::shared().lastWindowClosed(); });
    if (mode == EditorLaunchMode::headless) {
        shell.parentWatch().startAtLaunch();
    } else {
        shell.showEditor(false, std::nullopt);
    }
    std::thread([] {
        std::error_code ignored;
        std::filesystem::create_directories(EditorShell::defaultProjectsFolder(), ignored);
    }).detach();
    shell.startControlService();
    DerivedFileUpkeep::startAtLaunch([] { return EditorShell::shared().isTerminating(); });
    if (auto project = EditorLaunch::launchProjectURL(arguments)) {
        shell.openProjectAsync(*project, true, [project](ProjectDocument*, std::exception_ptr error) {
            if (!error) return;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                EditorLog::error("package", "launch project failed path=" + project->string() + " error=" + e.what());
            }
        });
    }
    return true;
}

void applicationWillTerminate() {
    DerivedFileUpkeep::stop();
    EditorShell::shared().stopControlService();
    EditorShell::shared().stopPlayback();
    auto& store = EditorRuntimeStore::shared();
    try {
        store.withdraw();
    } catch (...) {
    }
    store.releaseLock();
    EditorClientLeases::releaseHeldLifecycleLock();
    ProductMetrics::Recorder::shared().waitUntilWritten();
}

}  // namespace klavora::editor::AppDelegate
