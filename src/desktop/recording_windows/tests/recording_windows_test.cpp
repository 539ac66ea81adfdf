#include "src/desktop/recording_windows/recording_windows.h"

#include "src/desktop/recording_windows/tests/fake_window_control.h"
#include "src/storage/db/tests/db_test_support.h"

#include <gtest/gtest.h>

namespace klavora::recording_windows {
namespace {

using test_support::FakeWindowControl;

struct Fixture : db::test_support::TestDb {
    std::shared_ptr<FakeWindowControl> shell = std::make_shared<FakeWindowControl>();
    int destroyed = 0;
    RecordingWindows windows{db, [this] { ++destroyed; }};
    WindowControl* c() { return shell.get(); }
    void theme(const std::string& json) const {
        db.write()->prepare("INSERT INTO settings(key,value) VALUES ('theme',?1) ON CONFLICT(key) DO UPDATE SET value=excluded.value")
            .bind(1, json)
            .run();
    }
};

TEST(RecordPanel, NewPanelFitsTheDisplayAndIsCentred) {
    struct Case {
        double work_height, expected;
    };
    for (const Case c : {Case{250, 240}, Case{1000, 300}, Case{320, 288}}) {
        Fixture t;
        t.shell->pointer = Display{{100, 50, 1000, c.work_height}, 1};
        t.windows.open_panel(t.c());
        auto& w = t.shell->get("recorder");
        EXPECT_EQ(w.height, c.expected) << c.work_height;
        EXPECT_EQ(w.x, 100 + (1000 - 360) / 2);
        EXPECT_EQ(w.y, 50 + std::max(0.0, std::trunc((c.work_height - c.expected) / 2)));
        EXPECT_TRUE(w.visible);
    }
}

TEST(RecordPanel, ThemeChoosesTheCanvasColour) {
    Fixture t;
    t.theme("\"light\"");
    t.windows.open_panel(t.c());
    EXPECT_EQ(t.shell->get("recorder").spec.background, (Rgba{255, 255, 255, 255}));
    t.shell->destroy("recorder");
    t.theme("\"system\"");
    t.windows.open_panel(t.c());
    EXPECT_EQ(t.shell->get("recorder").spec.background, (Rgba{22, 22, 23, 255}));
    EXPECT_EQ(app_theme(t.db), Theme::NoPreference);
    EXPECT_EQ(t.destroyed, 1);
}

TEST(RecordPanel, FitLimitsTheHeightAndKeepsTheBottomOnScreen) {
    Fixture t;
    t.shell->pointer = Display{{0, 0, 1600, 800}, 1};
    t.windows.open_panel(t.c());
    auto& w = t.shell->get("recorder");
    w.y = 700;
    t.windows.fit_panel(t.c(), 2000);
    EXPECT_EQ(w.height, 768);
    EXPECT_EQ(w.y, 800 - 768);
    t.windows.fit_panel(t.c(), 0);
    EXPECT_EQ(w.height, 300);
    t.windows.fit_panel(t.c(), -5);
    EXPECT_EQ(w.height, 300);

    // Less than two pixels away: untouched.
    auto sized = t.shell->count("size recorder");
    t.windows.fit_panel(t.c(), 301.2);
    EXPECT_EQ(t.shell->count("size recorder"), sized);
}

TEST(RecordPanel, HideRevealAndTheRecordShortcut) {
    Fixture t;
    int started = 0;
    auto start = [&] { ++started; };
    EXPECT_FALSE(t.windows.hide_panel(t.c()));
    t.windows.open_or_start(t.c(), start);   // no panel: opens one
    EXPECT_TRUE(t.windows.exists(t.c(), "recorder"));
    EXPECT_EQ(started, 0);
    t.windows.open_or_start(t.c(), start);   // visible: asks it to start
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(t.windows.hide_panel(t.c()));
    EXPECT_FALSE(t.windows.hide_panel(t.c()));
    t.windows.open_or_start(t.c(), start);   // hidden: nothing
    EXPECT_EQ(started, 1);
    t.windows.reveal_panel(t.c());
    EXPECT_TRUE(t.shell->get("recorder").visible);
    t.windows.close_panel(t.c());
    EXPECT_FALSE(t.windows.exists(t.c(), "recorder"));
    EXPECT_EQ(t.destroyed, 1);
}

TEST(RecordingPreview, OneWindowIsPointedAtEachRecording) {
    Fixture t;
    t.shell->pointer = Display{{0, 0, 2000, 1200}, 2};
    t.windows.open_preview(t.c(), "A");
    EXPECT_EQ(t.shell->get("recording-preview").url, "klavora://app/recorder.html?view=preview&recordingId=A");
    EXPECT_EQ(t.shell->get("recording-preview").x, (2000 - 1560) / 2);
    t.windows.open_preview(t.c(), "A");
    EXPECT_EQ(t.shell->count("build recording-preview"), 1u);
    EXPECT_EQ(t.shell->count("navigate recording-preview"), 0u);
    t.windows.open_preview(t.c(), "B c");
    EXPECT_EQ(t.shell->get("recording-preview").url, "klavora://app/recorder.html?view=preview&recordingId=B%20c");
    EXPECT_EQ(t.windows.shown(), "B c");
    t.shell->destroy("recording-preview");
    EXPECT_EQ(t.windows.shown(), std::nullopt);
    t.windows.open_preview(t.c(), "A");
    EXPECT_EQ(t.shell->count("build recording-preview"), 2u);

    t.windows.open_preview(t.c(), "");
    EXPECT_TRUE(t.windows.exists(t.c(), "recording-library"));
    EXPECT_EQ(t.shell->get("recording-library").url, "klavora://app/recorder.html?view=library");
    t.shell->fail_show = true;
    try {
        t.windows.open_library(t.c());
        FAIL();
    } catch (const AppError& e) {
        EXPECT_EQ(e.text(), "show recordings: no screen");
    }
}

TEST(RecordingPreview, QueryEncodesEveryOtherByte) {
    EXPECT_EQ(page_query("a-Z.0_~"), "view=preview&recordingId=a-Z.0_~");
    EXPECT_EQ(page_query("a/b c"), "view=preview&recordingId=a%2Fb%20c");
    EXPECT_EQ(page_query("\xC3\xA9"), "view=preview&recordingId=%C3%A9");
}

TEST(RecordingWindowsHeadless, RefuseToOpenAndIgnoreTheRest) {
    db::test_support::TestDb t;
    RecordingWindows windows(t.db);
    EXPECT_FALSE(windows.hide_panel(nullptr));
    windows.reveal_panel(nullptr);
    windows.bring_forward(nullptr, "main");
    EXPECT_THROW(windows.open_panel(nullptr), AppError);
}

}  // namespace
}  // namespace klavora::recording_windows
