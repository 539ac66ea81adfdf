#include "KlavoraEditor/app/EditorShell.h"

#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"

#include "KlavoraEditor/app/EditorAgentTools.h"
#include "KlavoraEditor/app/EditorPlayback.h"
#include "KlavoraEditor/app/MainThread.h"
#include "KlavoraEditor/engine/mediaservices/MediaImportQueue.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/server/runtime/ProductMetrics.h"
#include "KlavoraEditor/ui/launcher/LauncherWindowController.h"
#include "KlavoraEditor/ui/menubar/AppMenuBar.h"
#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"
#include "KlavoraEditor/ui/workbench/WorkbenchWindowSetup.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <future>
#include <thread>

namespace klavora::editor {
namespace {

std::string pathKey(const std::filesystem::path& path) {
    std::error_code ignored;
    auto canonical = std::filesystem::weakly_canonical(path, ignored).string();
    for (auto& c : canonical) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return canonical;
}

std::string displayNameOf(const std::filesystem::path& url) { return url.stem().string(); }

std::string errorText(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "The project could not be opened.";
}

std::string quotedName(const std::string& name) { return "\u201C" + name + "\u201D"; }

}  // namespace

EditorShell& EditorShell::shared() {
    static EditorShell* shell = new EditorShell();  // lives until the process ends
    return *shell;
}

// Agent calls are counted in the usage spool.
EditorShell::EditorShell()
    : catalogue_(std::make_shared<EditorAgentTools>(*this, [](const std::string& event, const nlohmann::json& properties) {
          ProductMetrics::Recorder::shared().record(event, properties);
      })) {
    installWorkbenchWindows([this](ProjectDocument& document) { projectWindowBecameActive(document); });
}

void EditorShell::projectWindowBecameActive(ProjectDocument& document) {
    notePresentation();
    for (const auto& open : documents_)
        if (open.get() == &document) activeProject_ = &document;
}

std::vector<ProjectDocument*> EditorShell::openDocuments() const {
    std::vector<ProjectDocument*> out;
    for (const auto& document : documents_) out.push_back(document.get());
    return out;
}

ProjectDocument* EditorShell::frontmostProject() const {
    for (const auto& document : documents_)
        if (auto* window = document->projectWindow(); window && window->isVisible() && window->isActiveWindow())
            return document.get();
    for (const auto& document : documents_)
        if (auto* window = document->projectWindow(); window && window->isVisible()) return document.get();
    return activeProject_;
}

std::filesystem::path EditorShell::defaultProjectsFolder() { return EditorUserHome::documentsDirectory() / "Klavora"; }

std::string EditorShell::uniqueProjectName(const std::optional<std::string>& requested) {
    std::string name = requested.value_or("");
    for (auto& c : name)
        if (c == '/' || c == '\\') c = '-';
    auto first = name.find_first_not_of(" \t\r\n");
    auto last = name.find_last_not_of(" \t\r\n");
    name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
    if (name.empty() || name == "." || name == "..") name = "Untitled Project";
    auto folder = defaultProjectsFolder();
    auto candidate = name;
    for (int n = 2; std::filesystem::exists(folder / (candidate + ".klproject")); ++n)
        candidate = name + " " + std::to_string(n);
    return candidate;
}

void EditorShell::notePresentation() {
    lastPresentationAt_ = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
}

bool EditorShell::showEditor(bool projectsPage, std::optional<double> ifNotPresentedSince) {
    if (projectsPage && ifNotPresentedSince && lastPresentationAt_ > *ifNotPresentedSince) return false;
    notePresentation();
    visible_ = true;
    ProductMetrics::Recorder::shared().setVisible(true);
    parentWatch_.stop();
    try {
        EditorRuntimeStore::shared().updateMode(EditorLaunchMode::visible);
    } catch (const std::exception& error) {
        EditorLog::error("control", std::string("visible editor mode did not publish: ") + error.what());
    }
    // The launcher is shown from several places later; it carries the main menu from now on.
    AppMenuBar::installOn(LauncherWindowController::shared().window());
    if (projectsPage) {
        QSettings().setValue("homeSelectedPage", "projects");
        LauncherWindowController::shared().view()->showPage(HomePage::projects);
    } else if (activeProject_) {
        auto* window = activeProject_->projectWindow();
        if (!window) window = activeProject_->makeWindowControllers();
        if (window) {
            AppMenuBar::installOn(window);
            window->show();
            window->raise();
            window->activateWindow();
            LauncherWindowController::shared().window()->hide();
            return true;
        }
    }
    LauncherWindowController::shared().showWindow();
    return true;
}

void EditorShell::hideEditor() {
    notePresentation();
    visible_ = false;
    ProductMetrics::Recorder::shared().setVisible(false);
    for (auto* window : QApplication::topLevelWidgets()) window->hide();
    parentWatch_.start(EditorRuntimeStore::runtimeDirectory(EditorLaunch::processEnvironment()));
    try {
        EditorRuntimeStore::shared().updateMode(EditorLaunchMode::headless);
    } catch (const std::exception& error) {
        EditorLog::error("control", std::string("headless editor mode did not publish: ") + error.what());
    }
}

std::string EditorShell::storedAppearance() {
    auto stored = QSettings().value("klavoraAppearance").toString().toStdString();
    return stored == "light" || stored == "dark" ? stored : "system";
}

void EditorShell::applyAppearance(const std::string& appearance, bool store) {
    if (store) QSettings().setValue("klavoraAppearance", QString::fromStdString(appearance));
    bool dark = appearance == "dark";
    EditorAppearance::setCurrent(dark ? Appearance::Dark : Appearance::Light);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QPalette palette = app->style()->standardPalette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x16, 0x16, 0x17));
            palette.setColor(QPalette::WindowText, QColor(0xE8, 0xE8, 0xEA));
            palette.setColor(QPalette::Base, QColor(0x1B, 0x1B, 0x1D));
            palette.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xEA));
            palette.setColor(QPalette::Button, QColor(0x26, 0x26, 0x28));
            palette.setColor(QPalette::ButtonText, QColor(0xE8, 0xE8, 0xEA));
        }
        app->setPalette(palette);
        for (auto* window : QApplication::topLevelWidgets()) window->update();
    }
}

void EditorShell::adopt(std::unique_ptr<ProjectDocument> document, bool reveal) {
    // The session holds the project's content (and its undo) from the start, windows or not: agent
    // tools work on headless editors too.
    document->materializeForEditing();
    // Sound goes out only from an editor someone sees; a headless editor plays silently.
    EditorPlayback::attach(*document, visible_ || reveal);
    activeProject_ = document.get();
    documents_.push_back(std::move(document));
    if (reveal && visible_) showEditor(false, std::nullopt);
}

void EditorShell::openProjectAsync(const std::filesystem::path& requested, bool reveal, Opened done) {
    auto url = std::filesystem::path(EditorLaunch::expandTilde(requested.string())).lexically_normal();
    for (const auto& document : documents_) {
        if (auto file = document->fileURL(); file && pathKey(*file) == pathKey(url)) {
            activeProject_ = document.get();
            ProjectStore::shared().recordOpened(*file);
            if (reveal && visible_) showEditor(false, std::nullopt);
            return done(document.get(), nullptr);
        }
    }
    // Opens of a package that is already loading join that load: one document per package.
    auto key = pathKey(url);
    auto& waiting = inFlightLoads_[key];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1) return;
    ProjectDocument::load(url, [this, url, key, reveal](std::unique_ptr<ProjectDocument> document, std::exception_ptr error) {
        auto callers = std::move(inFlightLoads_[key]);
        inFlightLoads_.erase(key);
        ProjectDocument* raw = nullptr;
        if (!error) {
            raw = document.get();
            adopt(std::move(document), reveal);
            ProjectStore::shared().recordOpened(url);
            ProductMetrics::Recorder::shared().record("project_opened", {{"visible", reveal && visible_}});
        }
        for (auto& caller : callers) caller(raw, error);
    }, EditorPlayback::makeSession, ProjectStore::shared().documentHooks());
}

void EditorShell::createProjectAsync(const std::string& requestedName, const std::filesystem::path& folder, bool reveal,
                                     Opened done, CanvasSettings canvas) {
    auto name = requestedName;
    auto first = name.find_first_not_of(" \t\r\n");
    auto last = name.find_last_not_of(" \t\r\n");
    name = first == std::string::npos ? "Untitled Project" : name.substr(first, last - first + 1);
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name == "." || name == "..")
        return done(nullptr, std::make_exception_ptr(std::runtime_error(
                                 quotedName(name) +
                                 " will not work as a project name. Give a plain name, with no slashes or path "
                                 "components in it.")));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return done(nullptr, std::make_exception_ptr(std::runtime_error(error.message())));
    auto url = folder / (name + ".klproject");
    auto key = pathKey(url);
    bool claimed = std::find(claimedPaths_.begin(), claimedPaths_.end(), key) != claimedPaths_.end();
    if (claimed || std::filesystem::exists(url))
        return done(nullptr, std::make_exception_ptr(std::runtime_error(
                                 "That folder already holds a project named " + quotedName(name) +
                                 ". Choose a different name.")));
    claimedPaths_.push_back(key);
    auto document = std::make_unique<ProjectDocument>(EditorPlayback::makeSession(), ProjectStore::shared().documentHooks());
    document->setFileType(ProjectDocument::projectTypeIdentifier);
    // A new project starts with one empty timeline at the chosen format.
    auto& session = document->sessionModel();
    {
        Timeline timeline;
        timeline.id = Uuid::randomString();
        session.activeTimelineId = timeline.id;
        session.openTimelineIds = {timeline.id};
        session.timelines = {std::move(timeline)};  // in place of a session's own starting timeline
    }
    Timeline& opening = session.timelines.front();
    opening.fps = canvas.fps;
    opening.width = canvas.width;
    opening.height = canvas.height;
    opening.settingsConfigured = true;
    auto* raw = document.get();
    auto* previous = activeProject_;
    adopt(std::move(document), false);
    raw->saveToURL(url, ProjectDocument::projectTypeIdentifier, ProjectDocument::SaveOperation::save,
                   [this, raw, url, key, previous, reveal, done](std::exception_ptr saveError) {
                       claimedPaths_.erase(std::remove(claimedPaths_.begin(), claimedPaths_.end(), key),
                                           claimedPaths_.end());
                       if (saveError) {
                           EditorPlayback::detach(*raw);
                           raw->close();
                           documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                                           [raw](const auto& d) { return d.get() == raw; }),
                                            documents_.end());
                           activeProject_ = previous;
                           std::error_code ignored;
                           std::filesystem::remove_all(url, ignored);
                           return done(nullptr, saveError);
                       }
                       ProjectStore::shared().recordOpened(url);
                       ProductMetrics::Recorder::shared().record("project_created", {{"visible", reveal && visible_}});
                       if (reveal && visible_) showEditor(false, std::nullopt);
                       done(raw, nullptr);
                   });
}

void EditorShell::stopPlayback() {
    for (const auto& document : documents_) EditorPlayback::detach(*document);
}

void EditorShell::closeDocument(ProjectDocument* document) {
    auto it = std::find_if(documents_.begin(), documents_.end(), [document](const auto& d) { return d.get() == document; });
    if (it == documents_.end()) return;
    auto owned = std::move(*it);
    documents_.erase(it);
    EditorPlayback::detach(*owned);
    owned->close();
    if (activeProject_ == document) activeProject_ = documents_.empty() ? nullptr : documents_.back().get();
    if (visible_ && !activeProject_) LauncherWindowController::shared().showWindow();
}

void EditorShell::openProjectWithPanel() {
    auto chosen = QFileDialog::getExistingDirectory(nullptr, "Open Project",
                                                    QString::fromStdString(defaultProjectsFolder().string()));
    if (chosen.isEmpty()) return;
    openProjectAsync(chosen.toStdString(), true, [](ProjectDocument*, std::exception_ptr error) {
        if (error) EditorLog::error("package", "open project failed: " + errorText(error));
    });
}

void EditorShell::startControlService() {
    if (service_) return;
    std::string secret;
    try {
        secret = EditorRuntimeStore::makeSecret();
    } catch (const std::exception& error) {
        EditorLog::error("control", std::string("could not mint a runtime secret: ") + error.what());
        QCoreApplication::exit(1);
        return;
    }
    ControlService::Options options;
    options.secret = secret;
    options.mode = EditorLaunch::mode(QCoreApplication::arguments().isEmpty()
                                          ? Arguments{}
                                          : [] {
                                                Arguments out;
                                                for (const auto& a : QCoreApplication::arguments())
                                                    out.push_back(a.toStdString());
                                                return out;
                                            }());
    options.shell = this;
    options.catalogue = catalogue_;
    options.pilotCatalogue = EditorAgentTools::secondInterface(*std::static_pointer_cast<EditorAgentTools>(catalogue_));
    options.store = &EditorRuntimeStore::shared();
    options.startupFailureHandler = [](const std::string&) {
        onMainAsync([] {
            EditorShell::shared().stopControlService();
            QCoreApplication::exit(1);
        });
    };
    service_ = std::make_unique<ControlService>(std::move(options));
    service_->start();
}

void EditorShell::stopControlService() {
    if (service_) service_->stop();
}

std::optional<std::string> EditorShell::mcpEndpoint() const {
    if (!service_) return std::nullopt;
    auto port = service_->port();
    if (!port) return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(*port) + "/mcp";
}

StringMap EditorShell::statusOnMain() const {
    auto* project = activeProject_;
    std::string name, path;
    if (project) {
        auto file = project->fileURL();
        name = file ? displayNameOf(*file) : "Untitled Project";
        path = file ? file->string() : "";
    }
    return {{"status", "running"},
            {"mode", visible_ ? "visible" : "headless"},
            {"projectName", name},
            {"projectPath", path},
            {"openProjectCount", std::to_string(documents_.size())},
            {"exportsInProgress", DeliveryQueue::shared()->exportsInProgress(DeliveryJob::Clock::now()) ? "true" : "false"}};
}

StringMap EditorShell::statusRecord() { return onMain([this] { return statusOnMain(); }); }

bool EditorShell::show(bool projectsPage, std::optional<double> since) {
    return onMain([this, projectsPage, since] { return showEditor(projectsPage, since); });
}

void EditorShell::hide() {
    onMain([this] { hideEditor(); });
}

void EditorShell::setAppearance(const std::string& appearance) {
    onMain([this, appearance] { applyAppearance(appearance, true); });
}

ControlProjectRef EditorShell::waitForProject(std::function<void(Opened)> start) {
    if (onMainThread()) throw std::logic_error("project requests wait off the main thread");
    auto promise = std::make_shared<std::promise<ControlProjectRef>>();
    auto future = promise->get_future();
    onMainAsync([start, promise] {
        start([promise](ProjectDocument* document, std::exception_ptr error) {
            if (error || !document) {
                promise->set_exception(error ? error : std::make_exception_ptr(std::runtime_error("The project could not be opened.")));
                return;
            }
            auto file = document->fileURL();
            promise->set_value({file ? displayNameOf(*file) : "", file ? file->string() : ""});
        });
    });
    return future.get();
}

ControlProjectRef EditorShell::openProject(const std::filesystem::path& path) {
    return waitForProject([this, path](Opened done) { openProjectAsync(path, false, std::move(done)); });
}

ControlProjectRef EditorShell::createProject(const std::optional<std::string>& name) {
    return waitForProject([this, name](Opened done) {
        createProjectAsync(uniqueProjectName(name), defaultProjectsFolder(), false, std::move(done));
    });
}

void EditorShell::prepareForTermination() {
    // Runs off the main thread after the tool calls drained: every open project is saved.
    terminating_ = true;
    // Imports under way get a few seconds to finish; their download processes end now.
    MediaImportQueue::shared().drainForTermination(5);
    std::vector<ProjectDocument*> documents = onMain([this] { return openDocuments(); });
    for (auto* document : documents) {
        auto promise = std::make_shared<std::promise<void>>();
        auto future = promise->get_future();
        onMainAsync([document, promise] {
            document->saveBeforeClosing([promise](std::exception_ptr error) {
                if (error) promise->set_exception(error);
                else promise->set_value();
            });
        });
        future.get();
    }
    drainDeliveries();
}

void EditorShell::drainDeliveries() {
    // Running exports stop; the editor waits for them, 30 seconds at most.
    onMain([] { DeliveryQueue::shared()->beginDrain(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (onMain([] { return DeliveryQueue::shared()->ledger.hasUnfinishedJob(); })) {
        if (std::chrono::steady_clock::now() >= deadline) {
            EditorLog::error("delivery", DeliveryQueueError::shutdownTimedOut().what());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    onMain([] { DeliveryQueue::shared()->endDrain(); });
}

void EditorShell::cancelTermination() {
    terminating_ = false;
    MediaImportQueue::shared().reopen();
}

void EditorShell::scheduleTermination() {
    onMainAsync([] { QTimer::singleShot(200, QCoreApplication::instance(), [] { QCoreApplication::quit(); }); });
}

void EditorShell::lastWindowClosed() {
    if (!visible_ || activeProject_) return;
    auto runtimeDirectory = EditorRuntimeStore::runtimeDirectory(EditorLaunch::processEnvironment());
    if (EditorClientLeases::claimOrphanTermination(runtimeDirectory)) {
        quitAfterSaving();
        return;
    }
    hideEditor();
}

void EditorShell::quitAfterSaving() {
    auto* service = service_.get();
    std::thread([service] {
        try {
            if (service) service->prepareForTermination();
            else EditorShell::shared().prepareForTermination();
        } catch (const std::exception& error) {
            EditorLog::error("lifecycle", std::string("quitting without a complete save: ") + error.what());
        }
        onMainAsync([] { QCoreApplication::quit(); });
    }).detach();
}

void EditorShell::terminateWhenPrepared(std::function<bool()> stillWanted) {
    auto* service = service_.get();
    std::thread([service, stillWanted] {
        try {
            if (service) service->prepareForTermination();
            else EditorShell::shared().prepareForTermination();
        } catch (const std::exception& error) {
            EditorLog::error("control", std::string("orphaned editor termination canceled: ") + error.what());
            onMainAsync([] { EditorShell::shared().parentWatch().finishCheck(false); });
            return;
        }
        onMainAsync([stillWanted, service] {
            if (stillWanted()) {
                EditorShell::shared().parentWatch().finishCheck(true);
                QCoreApplication::quit();
            } else {
                if (service) service->cancelTermination();
                EditorShell::shared().parentWatch().finishCheck(false);
            }
        });
    }).detach();
}

}  // namespace klavora::editor
