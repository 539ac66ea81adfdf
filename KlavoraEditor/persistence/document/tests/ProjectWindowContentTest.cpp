#include "KlavoraEditor/persistence/document/DocumentSession.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

using namespace klavora::editor;
using namespace documenttest;

TEST(DocumentWindow, BuildsContentWithAccessoriesAndMinimumSize) {
    PrivateHome home;
    ProjectDocument document;
    auto* window = document.makeWindowControllers();
    ASSERT_TRUE(window);
    EXPECT_EQ(document.makeWindowControllers(), window);
    EXPECT_TRUE(document.isMaterializedForEditing());
    EXPECT_EQ(window->objectName(), "KlavoraEditorProjectWindow");
    auto* leading = window->findChild<QWidget*>("leadingAccessory");
    auto* trailing = window->findChild<QWidget*>("trailingAccessory");
    ASSERT_TRUE(leading && trailing);
    EXPECT_EQ(leading->size(), QSize(340, 28));
    EXPECT_EQ(trailing->size(), QSize(456, 28));
    ASSERT_TRUE(window->findChild<QWidget*>("topHairline"));
    EXPECT_EQ(window->findChild<QWidget*>("topHairline")->height(), 1);
    auto available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(window->minimumSize(), QSize(std::min(1200, available.width()), std::min(720, available.height())));
    EXPECT_EQ(ProjectWindowContent::windowMinimumSize(window), QSize(1200, 720));
    delete window;
    EXPECT_FALSE(document.projectWindow());
}

TEST(DocumentWindow, MinimumSizeGrowsSmallWindowsKeepingTheTop) {
    ensureApplication();
    QWidget window;
    window.setGeometry(50, 40, 300, 200);
    ProjectWindowContent::enforceWindowMinimumSize(&window, QSize(500, 400));
    EXPECT_EQ(window.geometry().top(), 40);
    EXPECT_GE(window.width(), std::min(500, QGuiApplication::primaryScreen()->availableGeometry().width()));
    QWidget large;
    large.setGeometry(0, 0, 900, 900);
    ProjectWindowContent::enforceWindowMinimumSize(&large, QSize(500, 400));
    EXPECT_EQ(large.size(), QSize(900, 900));
}

TEST(DocumentWindow, SettingsConflictSheetFollowsTheSession) {
    ensureApplication();
    DocumentSession session;
    ProjectWindowContent content(session);
    EXPECT_FALSE(content.settingsConflictSheet());
    session.setPendingSettingsMismatch(CanvasMismatch{"m", 25, 1280, 720, std::nullopt});
    ASSERT_TRUE(content.settingsConflictSheet());
    content.settingsConflictSheet()->reject();
    EXPECT_FALSE(session.pendingSettingsMismatch());
    EXPECT_FALSE(content.settingsConflictSheet());
}
