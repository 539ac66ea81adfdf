#pragma once
// The editor's home window: a sidebar (New Project, Home, Projects, Settings) and a main column
// with the home page (title, the two primary actions and the recent projects) or the projects
// page (every known project with a name filter). New projects are made in a creation overlay;
// the settings overlay holds the agent connection pane. The view only asks; the shell acts.

#include "KlavoraEditor/persistence/store/ProjectListing.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;

namespace klavora::editor {

struct LauncherActions {
    std::function<std::vector<ProjectListing>()> projects;  // most recently opened first
    std::function<void(const std::filesystem::path&)> openProject;
    // Creates and opens a project; the callback gets an error sentence, or none on success.
    std::function<void(const std::string& name, const std::filesystem::path& folder,
                       std::function<void(std::optional<std::string>)> done)>
        createProject;
    std::function<void()> openProjectWithPanel;
    std::function<std::optional<std::string>()> mcpEndpoint;  // none while the service starts
};

enum class HomePage { home, projects };

class LauncherView : public QWidget {
    Q_OBJECT
public:
    explicit LauncherView(LauncherActions actions, QWidget* parent = nullptr);

    void reloadProjects();
    void showPage(HomePage page);
    HomePage page() const { return page_; }
    void showProjectCreator();
    void showSettings();
    bool projectCreatorShown() const;
    bool settingsShown() const;
    // Recent entries shown for a grid of this width: two full rows of 208-point columns.
    static std::size_t recentCount(double gridWidth, std::size_t available);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeSidebar();
    QWidget* makeHomePage();
    QWidget* makeProjectsPage();
    QWidget* makeCreator();
    QWidget* makeSettings();
    void fillList(QListWidget* list, const std::vector<ProjectListing>& entries);
    void placeOverlays();

    LauncherActions actions_;
    HomePage page_ = HomePage::home;
    QStackedWidget* pages_ = nullptr;
    QListWidget* recentList_ = nullptr;
    QWidget* recentEmpty_ = nullptr;
    QWidget* seeAll_ = nullptr;
    QListWidget* allList_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QWidget* creator_ = nullptr;
    QLineEdit* creatorName_ = nullptr;
    QLabel* creatorError_ = nullptr;
    QWidget* settings_ = nullptr;
    QLabel* endpoint_ = nullptr;
};

// The command snippet of the agent connection pane.
const char* agentCommandSnippet();

}  // namespace klavora::editor
