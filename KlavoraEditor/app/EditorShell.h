#pragma once
// The running editor application: its open projects and the active one, its presentation (a
// visible application with windows, or a headless service), the control service with its runtime
// secret, the orderly end, and the answers to control operations. Lives on the main thread;
// the control-shell entry points hop there from request threads.

#include "KlavoraEditor/app/EditorParentWatch.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/server/control/ControlService.h"

#include <QObject>

#include <atomic>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

// The format of a new project's first timeline.
struct ProjectCanvasSettings {
    std::int64_t fps = 30;
    std::int64_t width = 1920;
    std::int64_t height = 1080;
};

class EditorShell : public QObject, public ControlShell {
    Q_OBJECT
public:
    static EditorShell& shared();

    // Presentation (main thread).
    bool isVisible() const { return visible_; }
    bool showEditor(bool projectsPage, std::optional<double> ifNotPresentedSince);
    void hideEditor();
    void applyAppearance(const std::string& appearance, bool store);
    static std::string storedAppearance();

    // Projects (main thread); the callbacks run on the main thread.
    using Opened = std::function<void(ProjectDocument*, std::exception_ptr)>;
    void openProjectAsync(const std::filesystem::path& url, bool reveal, Opened done);
    using CanvasSettings = ProjectCanvasSettings;
    void createProjectAsync(const std::string& requestedName, const std::filesystem::path& folder, bool reveal,
                            Opened done, CanvasSettings canvas = ProjectCanvasSettings());
    void openProjectWithPanel();
    // Ends the playback of every open project (the application is ending).
    void stopPlayback();
    // Closes an open document (already saved) and shows the next project or the launcher.
    void closeDocument(ProjectDocument* document);
    ProjectDocument* activeProject() const { return activeProject_; }
    // A project window became the active window: its document becomes the active project.
    void projectWindowBecameActive(ProjectDocument& document);
    std::vector<ProjectDocument*> openDocuments() const;
    ProjectDocument* frontmostProject() const;
    static std::filesystem::path defaultProjectsFolder();
    static std::string uniqueProjectName(const std::optional<std::string>& requested);

    // The control service (main thread).
    void startControlService();
    void stopControlService();
    ControlService* controlService() const { return service_.get(); }
    std::optional<std::string> mcpEndpoint() const;

    // ControlShell: called from request threads.
    StringMap statusRecord() override;
    bool show(bool projectsPage, std::optional<double> ifNotPresentedSince) override;
    void hide() override;
    void setAppearance(const std::string& appearance) override;
    ControlProjectRef openProject(const std::filesystem::path& path) override;
    ControlProjectRef createProject(const std::optional<std::string>& name) override;
    void prepareForTermination() override;
    // From the start of a termination until it is called off.
    bool isTerminating() const { return terminating_; }
    void cancelTermination() override;
    void scheduleTermination() override;

    // The user closed the last window: a visible editor without an active project quits when no
    // client holds a lease on it, and otherwise goes on windowless under the parent watch.
    void lastWindowClosed();
    // The orderly end on a quit request: drains tool calls and saves, then quits (also when the
    // save failed, which is logged).
    void quitAfterSaving();
    // Stops the running exports and waits for the delivery queue to settle (off the main thread).
    void drainDeliveries();

    // The orderly end from another thread (the parent watch): drains and saves, then quits.
    void terminateWhenPrepared(std::function<bool()> stillWanted);

    EditorParentWatch& parentWatch() { return parentWatch_; }
    double lastPresentationAt() const { return lastPresentationAt_; }
    void notePresentation();

private:
    EditorShell();
    void adopt(std::unique_ptr<ProjectDocument> document, bool reveal);
    StringMap statusOnMain() const;
    ControlProjectRef waitForProject(std::function<void(Opened)> start);

    std::vector<std::unique_ptr<ProjectDocument>> documents_;
    ProjectDocument* activeProject_ = nullptr;
    std::vector<std::string> claimedPaths_;
    std::map<std::string, std::vector<Opened>> inFlightLoads_;  // path key -> callers waiting for one load
    bool visible_ = false;
    std::atomic<bool> terminating_{false};
    double lastPresentationAt_ = 0;
    std::unique_ptr<ControlService> service_;
    std::shared_ptr<AgentToolCatalogue> catalogue_;
    EditorParentWatch parentWatch_;
};

}  // namespace klavora::editor
