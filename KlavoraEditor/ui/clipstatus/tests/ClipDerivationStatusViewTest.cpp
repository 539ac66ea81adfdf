// The derivation status strip over a real session's activity: hidden while idle, the running row
// with its percentage and Cancel, the failure row with Dismiss.
#include "KlavoraEditor/ui/clipstatus/ClipDerivationStatusView.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace klavora::editor {
namespace {

void app() { documenttest::ensureApplication(); }

class DerivationStrip : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        host = std::make_unique<QWidget>();
        host->show();
        view = static_cast<ClipDerivationStatusView*>(makeClipDerivationStatus(session, host.get()));
    }
    bool shown() const { return view->isVisibleTo(host.get()); }

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    EditorSession session{false, defaults};
    ClipDerivationActivity& activity = session.clipDerivation;
    std::unique_ptr<QWidget> host;  // made once the application exists
    ClipDerivationStatusView* view = nullptr;
};

TEST_F(DerivationStrip, RunsWithPercentageAndCancelsOnce) {
    EXPECT_FALSE(shown());  // neither running nor failed: no hairline, no row
    int cancels = 0;
    activity.begin("Creating freeze frame", ClipDerivationActivity::Kind::media, "run-1", [&] { ++cancels; });
    ASSERT_TRUE(shown());
    EXPECT_TRUE(view->runningRow()->isVisibleTo(view));
    EXPECT_FALSE(view->failureRow()->isVisibleTo(view));
    EXPECT_EQ(view->lineLabel()->text(), "Creating freeze frame");
    EXPECT_EQ(view->progressBar()->accessibleName(), "Creating freeze frame");
    EXPECT_EQ(view->cancelButton()->accessibleName(), "Cancel creating freeze frame");

    struct Case {
        double progress;
        const char* percent;
        const char* spoken;
    };
    for (const Case& c : {Case{0.004, "0%", "0 percent"}, Case{0.125, "13%", "13 percent"}, Case{1, "100%", "100 percent"}}) {
        activity.updateProgress("run-1", c.progress);
        EXPECT_EQ(view->percentLabel()->text(), c.percent);
        EXPECT_EQ(view->progressBar()->accessibleDescription(), c.spoken);
    }

    ASSERT_TRUE(view->cancelButton()->isEnabled());
    view->cancelButton()->click();
    EXPECT_TRUE(activity.isCancelling());
    EXPECT_EQ(view->lineLabel()->text(), QString::fromUtf8("Cancelling…"));
    EXPECT_FALSE(view->cancelButton()->isEnabled());
    activity.cancel();  // a second request does nothing
    EXPECT_EQ(cancels, 1);

    activity.finish(nullptr);  // ended without error: the strip goes
    EXPECT_FALSE(shown());
}

TEST_F(DerivationStrip, AFailureShowsItsErrorUntilDismissed) {
    activity.begin("Reversing clip", ClipDerivationActivity::Kind::media, "run-2", [] {});
    activity.finish(std::make_exception_ptr(std::runtime_error("The clip's media could not be read.")));
    ASSERT_TRUE(shown());
    EXPECT_FALSE(view->runningRow()->isVisibleTo(view));
    EXPECT_TRUE(view->failureRow()->isVisibleTo(view));
    EXPECT_EQ(view->errorLabel()->text(), "The clip's media could not be read.");
    EXPECT_EQ(view->errorLabel()->accessibleDescription(), "The clip's media could not be read.");

    view->dismissButton()->click();
    EXPECT_FALSE(activity.lastError());
    EXPECT_FALSE(shown());
    view->dismissDerivationError();  // already none: a plain store
    EXPECT_FALSE(shown());
}

TEST_F(DerivationStrip, ThePlateFollowsTheWindowTransparencySwitch) {
    auto switchedOff = std::make_shared<MemoryUserDefaults>();
    switchedOff->setValue("klavoraWindowTransparency", false);
    ClipDerivationStatusView seeThrough(activity, defaults);  // unset means on
    ClipDerivationStatusView solid(activity, switchedOff);
    activity.begin("Reversing clip", ClipDerivationActivity::Kind::media, "run-3", [] {});
    EXPECT_NE(seeThrough.plate()->styleSheet(), solid.plate()->styleSheet());
    switchedOff->setValue("klavoraWindowTransparency", true);
    solid.refresh();
    EXPECT_EQ(seeThrough.plate()->styleSheet(), solid.plate()->styleSheet());
}

} // namespace
} // namespace klavora::editor
