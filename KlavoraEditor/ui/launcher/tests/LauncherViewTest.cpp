#include "KlavoraEditor/ui/launcher/LauncherView.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace klavora::editor;

namespace {

void ensureApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "launcher-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

std::vector<ProjectListing> listings(int count) {
    std::vector<ProjectListing> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"ID" + std::to_string(i), "/projects/P" + std::to_string(i) + ".klproject", 0, double(100 - i)});
    return out;
}

}  // namespace

TEST(LauncherView, RecentProjectsFitTwoRowsOfTheGrid) {
    EXPECT_EQ(LauncherView::recentCount(1024, 20), 8u);
    EXPECT_EQ(LauncherView::recentCount(700, 20), 6u);
    EXPECT_EQ(LauncherView::recentCount(150, 20), 2u);
    EXPECT_EQ(LauncherView::recentCount(236 * 3 - 28, 20), 6u);
    EXPECT_EQ(LauncherView::recentCount(236 * 3 - 29, 20), 4u);
    EXPECT_EQ(LauncherView::recentCount(1024, 3), 3u);
}

TEST(LauncherView, HomePageEmptyStateCreationAndSettings) {
    ensureApplication();
    int count = 0;
    std::string created;
    LauncherActions actions;
    actions.projects = [&] { return listings(count); };
    CanvasSize createdSize;
    actions.createProject = [&](const std::string& name, const std::filesystem::path&, int, CanvasSize size, auto done) {
        created = name;
        createdSize = size;
        done(name == "Taken" ? std::optional<std::string>("That folder already holds a project named “Taken”.")
                             : std::nullopt);
    };
    actions.mcpEndpoint = [] { return std::optional<std::string>("http://127.0.0.1:5555/mcp"); };
    LauncherView view(actions);
    view.resize(1300, 900);
    view.show();
    auto* empty = view.findChild<QWidget*>("EmptyPanel");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());

    count = 9;
    view.reloadProjects();
    EXPECT_FALSE(empty->isVisible());
    auto* recent = view.findChild<QListWidget*>("RecentProjects");
    EXPECT_GE(recent->count(), 1);
    EXPECT_LT(recent->count(), 9);
    EXPECT_EQ(view.findChild<QListWidget*>("AllProjects")->count(), 9);

    view.showProjectCreator();
    EXPECT_TRUE(view.projectCreatorShown());
    auto* name = view.findChild<QLineEdit*>("ProjectName");
    EXPECT_EQ(name->text(), "Untitled Project");
    name->setText("Taken");
    Q_EMIT name->returnPressed();
    EXPECT_EQ(created, "Taken");
    EXPECT_EQ(createdSize, (CanvasSize{1920, 1080}));
    EXPECT_TRUE(view.projectCreatorShown());  // the refusal stays on screen
    name->setText("  ");
    Q_EMIT name->returnPressed();
    EXPECT_EQ(created, "Taken");  // an empty name creates nothing
    name->setText("Reel");
    Q_EMIT name->returnPressed();
    EXPECT_EQ(created, "Reel");
    EXPECT_FALSE(view.projectCreatorShown());

    view.showSettings(SettingsSection::automation);
    EXPECT_TRUE(view.settingsShown());
    EXPECT_EQ(view.findChild<QStackedWidget*>("SettingsSections")->currentIndex(), 1);
    EXPECT_EQ(view.findChild<QLabel*>("McpEndpoint")->text(), "http://127.0.0.1:5555/mcp");
    EXPECT_STREQ(agentCommandSnippet(),
                 "klavora-editor --headless &\nklavora-editor --status\nklavora-editor --show\nklavora-editor --hide\n"
                 "klavora-editor --set-appearance dark\nklavora-editor --open-project ~/Film.klproject\n"
                 "klavora-editor --shutdown");
}
