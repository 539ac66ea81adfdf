// The project window presents the canvas-conflict sheet over a real editing session: choosing
// "Use Clip" adopts the clip's canvas, closing the sheet keeps the project's; both still add the
// pasted clip that waited for the answer.

#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"
#include "KlavoraEditor/persistence/document/SettingsConflictSession.h"
#include "KlavoraEditor/ui/storeui/ProjectSettingsConflictSheet.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace klavora::editor;

namespace {

void app() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

struct InstalledSheet {
    InstalledSheet() {
        ProjectSettingsConflictSheet::install([](DocumentSession& document) -> SettingsConflictSession* {
            auto* session = dynamic_cast<EditorSession*>(&document);
            return session ? &session->settingsConflictSession() : nullptr;
        });
    }
    ~InstalledSheet() { ProjectWindowContent::settingsSheetFactory() = nullptr; }
};

}  // namespace

TEST(ProjectSettingsConflictSheet, TheProjectWindowOffersItAndEveryEndingAddsTheHeldClip) {
    app();
    InstalledSheet installed;
    struct Case {
        const char* ending;
        std::int64_t fps, width, height;
    };
    for (const Case& c : {Case{"use clip", 60, 1080, 1920}, Case{"close", 30, 1920, 1080}}) {
        SCOPED_TRACE(c.ending);
        klavora::editor::test_support::SessionFixture fixture;
        auto& session = *fixture.session;
        Timeline empty;
        empty.id = "T";
        empty.settingsConfigured = true;
        empty.fps = 30;
        empty.width = 1920;
        empty.height = 1080;
        empty.tracks = {klavora::editor::test_support::makeTrack("V1", {})};
        session.assignTimelines({empty});
        session.assignActiveTimelineId("T");
        auto portrait = std::make_shared<LibraryAsset>();
        portrait->id = "P";
        portrait->durationSeconds = 1;
        portrait->sourceWidth = 1080;
        portrait->sourceHeight = 1920;
        portrait->sourceFPS = 59.94;
        session.setMediaAssets({portrait});

        ProjectWindowContent window(session);
        session.pasteMediaAssets({portrait}, 0);
        ASSERT_TRUE(session.pendingSettingsMismatch());
        ASSERT_TRUE(window.settingsConflictSheet());
        auto* sheet = window.settingsConflictSheet()->findChild<ProjectSettingsConflictSheet*>();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->clipCard().at(2), "60 fps");
        EXPECT_TRUE(session.activeTimeline().tracks[0].clips.empty());

        if (std::string(c.ending) == "use clip") {
            sheet->useButton()->click();
        } else {
            window.settingsConflictSheet()->reject();
        }
        EXPECT_FALSE(session.pendingSettingsMismatch());
        EXPECT_FALSE(session.pendingSettingsContinuation);
        EXPECT_FALSE(window.settingsConflictSheet());
        EXPECT_EQ(session.activeTimeline().fps, c.fps);
        EXPECT_EQ(session.activeTimeline().width, c.width);
        EXPECT_EQ(session.activeTimeline().height, c.height);
        ASSERT_EQ(session.activeTimeline().tracks[0].clips.size(), 1u);
        EXPECT_EQ(session.activeTimeline().tracks[0].clips[0].mediaRef, "P");
    }
}
