#include "KlavoraEditor/ui/storeui/EditPreviewView.h"
#include "KlavoraEditor/ui/storeui/ProjectSettingsConflictSheet.h"
#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

// One application for the whole run, shared with the other widget tests of this program.
void app() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

struct RecordingPlayer : PreviewPlayer {
    explicit RecordingPlayer(QWidget* parent) : label(new QLabel(parent)) {}
    QWidget* widget() override { return label; }
    void pause() override { ++pauses; }
    double currentTime() const override { return time; }
    void seekExactly(double seconds) override { time = seconds; }
    QLabel* label;
    int pauses = 0;
    double time = 0;
};

class EditPreviewViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        entry = std::make_shared<EditPreviewEntry>();
        entry->id = "E1";
    }
    std::unique_ptr<EditPreviewView> makeView() {
        return std::make_unique<EditPreviewView>(entry, nullptr, [this] { ++applied; }, [this] { ++discarded; },
                                                 [](const std::filesystem::path&, QWidget* parent) {
                                                     return std::make_unique<RecordingPlayer>(parent);
                                                 });
    }
    std::shared_ptr<EditPreviewEntry> entry;
    int applied = 0;
    int discarded = 0;
};

TEST_F(EditPreviewViewTest, FollowsTheEntryThroughItsStates) {
    auto view = makeView();
    ASSERT_TRUE(view->progressBar());
    EXPECT_EQ(view->progressBar()->accessibleName(), "Rendering comparison");
    entry->reportProgress(0, 0.5);
    EXPECT_EQ(view->progressBar()->value(), 250);
    entry->reportProgress(1, 0.5);
    EXPECT_EQ(view->progressBar()->value(), 750);
    EXPECT_TRUE(view->button("Cancel preview"));

    entry->setWarnings({"one", "two", "three", "four", "five"});
    entry->setState(EditPreviewEntry::State::ready);
    ASSERT_TRUE(view->player(0) && view->player(1));
    EXPECT_EQ(view->warningsText(), "one\ntwo\nthree");
    auto* before = static_cast<RecordingPlayer*>(view->player(0));
    auto* candidate = static_cast<RecordingPlayer*>(view->player(1));
    before->time = 3.0;
    view->setSide(1);
    EXPECT_EQ(before->pauses, 1);
    EXPECT_EQ(candidate->time, 3.0);

    view->setApplying(true);
    EXPECT_FALSE(view->button("Apply candidate")->isEnabled());
    EXPECT_FALSE(view->button("Discard")->isEnabled());
    view->setApplying(false);
    view->button("Apply candidate")->click();
    EXPECT_EQ(applied, 1);
    view->button("Discard")->click();
    EXPECT_EQ(discarded, 1);

    entry->setState(EditPreviewEntry::State::applied);
    EXPECT_EQ(view->statusText(), "Candidate applied.");
    entry->setMessage("Take 2 applied.");
    EXPECT_EQ(view->statusText(), "Take 2 applied.");
}

TEST_F(EditPreviewViewTest, FailedEntriesExplainThemselves) {
    auto view = makeView();
    entry->setState(EditPreviewEntry::State::failed);
    EXPECT_EQ(view->statusText(), "Preview unavailable.");
    entry->setMessage(EditPreviewStore::kCancelledMessage);
    EXPECT_EQ(view->statusText(), EditPreviewStore::kCancelledMessage);
}

void pressKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

class ConflictSession : public SettingsConflictSession {
public:
    ConflictSession() {
        timeline.width = 1920;
        timeline.height = 1080;
        timeline.fps = 30;
        pending = CanvasMismatch{"M1", 60, 1080, 1920, "T1"};
    }
    const Timeline* activeTimeline() const override { return &timeline; }
    std::optional<CanvasMismatch> pendingSettingsMismatch() const override { return pending; }
    void resolveSettingsMismatch(const std::string& id, bool useClip) override {
        calls.emplace_back(id, useClip);
        if (failure) {
            if (dropOnFailure) pending.reset();
            throw CanvasMismatchFailure(*failure);
        }
        pending.reset();
    }
    void mediaPanelToast(const std::string& message) override { toasts.push_back(message); }

    Timeline timeline;
    std::optional<CanvasMismatch> pending;
    std::optional<std::string> failure;
    bool dropOnFailure = false;
    std::vector<std::pair<std::string, bool>> calls;
    std::vector<std::string> toasts;
};

TEST(ProjectStoreSettingsConflictSheet, CardsKeysAndFailures) {
    app();
    ConflictSession session;
    ProjectSettingsConflictSheet sheet(session, *session.pending);
    EXPECT_EQ(sheet.projectCard(), (QStringList{"This project", QString::fromUtf8("1920 \xC3\x97 1080"), "30 fps"}));
    EXPECT_EQ(sheet.clipCard(), (QStringList{"First clip", QString::fromUtf8("1080 \xC3\x97 1920"), "60 fps"}));
    EXPECT_EQ(sheet.width(), 520);

    session.failure = "These clip settings cannot be applied safely to this project. Keep the project settings to add the clip.";
    sheet.show();
    pressKey(sheet, Qt::Key_Return);
    ASSERT_EQ(session.calls.size(), 1u);
    EXPECT_TRUE(session.calls[0].second);
    EXPECT_EQ(sheet.message(), QString::fromStdString(*session.failure));
    EXPECT_TRUE(session.toasts.empty());

    session.failure = "The timeline changed while this import was waiting. Add the clip again on its intended timeline.";
    session.dropOnFailure = true;
    pressKey(sheet, Qt::Key_Escape);
    ASSERT_EQ(session.calls.size(), 2u);
    EXPECT_FALSE(session.calls[1].second);
    EXPECT_EQ(session.toasts, std::vector<std::string>{*session.failure});
}

TEST(ProjectStoreSettingsConflictSheet, TakesTheColoursOfTheEditorAppearance) {
    app();
    ConflictSession session;
    const auto before = EditorAppearance::current();
    EditorAppearance::setCurrent(Appearance::Light);
    ProjectSettingsConflictSheet light(session, *session.pending);
    EditorAppearance::setCurrent(Appearance::Dark);
    ProjectSettingsConflictSheet dark(session, *session.pending);
    EditorAppearance::setCurrent(before);
    EXPECT_TRUE(light.styleSheet().contains("rgba(252,252,252,255)")) << light.styleSheet().toStdString();
    EXPECT_TRUE(dark.styleSheet().contains("rgba(36,36,37,255)")) << dark.styleSheet().toStdString();
}

}  // namespace
}  // namespace klavora::editor
