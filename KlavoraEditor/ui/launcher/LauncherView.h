#pragma once
// The editor's home window: a sidebar (New Project, Home, Projects, Settings) and a main column
// with the home page (title, the two primary actions and the recent projects) or the projects
// page (every known project with a name filter). New projects are made in a creation overlay;
// the settings overlay holds the agent connection pane. The view only asks; the shell acts.

#include "KlavoraEditor/persistence/store/ProjectListing.h"
#include "KlavoraEditor/ui/launcher/ProjectCreationModel.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QComboBox;
class QLineEdit;
class QPushButton;
class QListWidget;
class QStackedWidget;

namespace klavora::editor {

struct LauncherActions {
    std::function<std::vector<ProjectListing>()> projects;  // most recently opened first
    std::function<void(const std::filesystem::path&)> openProject;
    // Creates and opens a project with its canvas; the callback gets an error sentence, or none.
    std::function<void(const std::string& name, const std::filesystem::path& folder, int fps, CanvasSize size,
                       std::function<void(std::optional<std::string>)> done)>
        createProject;
    std::function<void()> openProjectWithPanel;
    std::function<std::filesystem::path()> projectsFolder;  // where new projects go by default
    std::function<std::optional<std::string>()> mcpEndpoint;  // none while the service starts
    std::function<std::string()> appearance;                    // "system", "light" or "dark"
    std::function<void(const std::string&)> setAppearance;     // applies and stores the choice
};

enum class HomePage { home, projects };
enum class SettingsSection { general, automation };

class LauncherView : public QWidget {
    Q_OBJECT
public:
    explicit LauncherView(LauncherActions actions, QWidget* parent = nullptr);

    void reloadProjects();
    void showPage(HomePage page);
    HomePage page() const { return page_; }
    void showProjectCreator();
    void showSettings(SettingsSection section = SettingsSection::general);
    bool projectCreatorShown() const;
    bool settingsShown() const;
    const ProjectCreationModel& creation() const { return creation_; }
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
    void refreshCreator();
    void refreshEndpoint();

    QWidget* creator_ = nullptr;
    ProjectCreationModel creation_;
    std::filesystem::path creationFolder_;
    bool creating_ = false;
    QLineEdit* creatorName_ = nullptr;
    QLabel* creatorError_ = nullptr;
    std::vector<QPushButton*> aspectButtons_;
    QComboBox* resolutionMenu_ = nullptr;
    QComboBox* frameRateMenu_ = nullptr;
    QWidget* customSize_ = nullptr;
    QLineEdit* customWidth_ = nullptr;
    QLineEdit* customHeight_ = nullptr;
    QLabel* customHint_ = nullptr;
    QLabel* creationLocation_ = nullptr;
    QPushButton* createButton_ = nullptr;
    QWidget* settings_ = nullptr;
    QLabel* endpoint_ = nullptr;
    QComboBox* appearance_ = nullptr;
};

// The command snippet of the agent connection pane.
const char* agentCommandSnippet();

}  // namespace klavora::editor
