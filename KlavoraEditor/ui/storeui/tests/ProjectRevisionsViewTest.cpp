#include "KlavoraEditor/ui/storeui/ProjectRevisionsView.h"

#include "KlavoraEditor/persistence/store/tests/RevisionTestSupport.h"
#include "testsupport/temp_dir.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

void app() {
    if (QCoreApplication::instance()) return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    (void)instance;
}

// A session over a real revision library; completions run at once unless held.
class LibrarySession : public RevisionSession {
public:
    explicit LibrarySession(fs::path folder) : library(folder / "library.json"), media(folder / "clip.mov") {
        storetest::writeFile(media, "frames");
    }
    const std::optional<RevisionCatalog>& revisionCatalog() const override { return catalog; }
    std::optional<fs::path> projectURL() const override { return url; }
    std::int64_t projectRevision() const override { return edits; }
    std::string activeTimelineId() const override { return "T1"; }
    fs::path revisionLibraryURL() const override { return library; }
    void reloadRevisionCatalog(Done done) override {
        ++reloads;
        if (hold) {
            held.push_back([this, done] { reloadNow(done); });
            return;
        }
        reloadNow(done);
    }
    void captureWorkingSnapshot(std::function<void(std::optional<EditSourceSnapshot>, std::exception_ptr)> done) override {
        if (beforeCapture) beforeCapture();
        done(storetest::sampleSnapshot(media), nullptr);
    }
    void applyRevisionChange(ProjectRevisionArchive::Change change, std::int64_t expected, Done done) override {
        try {
            catalog = ProjectRevisionArchive::apply(change, library, expected);
            done(nullptr);
        } catch (...) {
            done(std::current_exception());
        }
    }
    void queueEditableCopy(const EditSourceSnapshot&, const std::string&, const fs::path& destination, Done done) override {
        if (destination.extension() != ".klproject") {
            done(std::make_exception_ptr(std::runtime_error("Choose a new .klproject destination.")));
            return;
        }
        done(nullptr);
    }

    void reloadNow(const Done& done) {
        try {
            catalog = ProjectRevisionArchive::load(library);
            done(nullptr);
        } catch (...) {
            catalog.reset();
            done(std::current_exception());
        }
    }

    fs::path library;
    fs::path media;
    std::optional<RevisionCatalog> catalog;
    std::optional<fs::path> url = fs::path("/p/a.klproject");
    std::int64_t edits = 1;
    int reloads = 0;
    bool hold = false;
    std::vector<std::function<void()>> held;
    std::function<void()> beforeCapture;
};

class ProjectStoreRevisionsView : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    testsupport::TempDir dir;
};

TEST_F(ProjectStoreRevisionsView, SavesRenamesAndGuardsTheFinalRevision) {
    LibrarySession session(dir.path());
    ProjectRevisionsView view(session, MainThreadEnvironment::immediate([](auto, auto) {}));
    EXPECT_EQ(view.emptyText(), "No saved revisions yet.");
    view.nameField()->setText("   ");
    EXPECT_FALSE(view.button("Save current edit")->isEnabled());
    view.nameField()->setText("First cut");
    ASSERT_TRUE(view.button("Save current edit")->isEnabled());
    view.button("Save current edit")->click();
    EXPECT_EQ(view.rowNames(), QStringList{"First cut"});
    EXPECT_TRUE(view.nameField()->text().isEmpty());

    auto revision = session.catalog->records[0];
    view.beginRename(revision);
    EXPECT_EQ(view.nameField()->text(), "First cut");
    ASSERT_TRUE(view.button("Rename"));
    view.nameField()->setText("Final cut");
    view.submitName();
    EXPECT_EQ(view.rowNames(), QStringList{"Final cut"});
    EXPECT_TRUE(view.button("Save current edit"));

    view.approve(session.catalog->records[0]);
    view.selectFinal(session.catalog->records[0].id);
    EXPECT_TRUE(view.button("Clear final"));
    view.confirmDelete(session.catalog->records[0].id);
    EXPECT_EQ(view.message(), "Clear the final selection before deleting that revision.");
    EXPECT_EQ(view.rowNames().size(), 1);
}

TEST_F(ProjectStoreRevisionsView, CompareShowsItsSummaryOrTheStaleMessage) {
    LibrarySession session(dir.path());
    ProjectRevisionsView view(session, MainThreadEnvironment::immediate([](auto, auto) {}));
    view.nameField()->setText("Cut");
    view.submitName();
    auto revision = session.catalog->records[0];
    view.compare(revision);
    EXPECT_EQ(view.comparisonLines(), QStringList{"Working edit matches Cut."});

    storetest::writeFile(session.media, "changed frames");
    view.compare(revision);
    EXPECT_EQ(view.comparisonLines(),
              (QStringList{"Changes since Cut", "Timelines: 0 added, 0 removed, 0 changed.",
                           "Clips: 0 added, 0 removed, 0 changed.", "1 source files changed."}));

    session.beforeCapture = [&] { ++session.edits; };
    view.compare(revision);
    EXPECT_FALSE(view.comparison());
    EXPECT_EQ(view.message(), "The working edit changed while comparing. Compare again for the latest changes.");

    view.queueCopy(revision, dir / "copy.txt");
    EXPECT_EQ(view.message(), "Choose a new .klproject destination.");
    view.queueCopy(revision, dir / "copy.klproject");
    EXPECT_EQ(view.message(), "Editable copy queued. Follow its progress and any missing-media warnings under Export.");
    EXPECT_EQ(ProjectRevisionsView::proposedCopyName(" a/b:c "), "a-b-c.klproject");
    EXPECT_EQ(ProjectRevisionsView::proposedCopyName("  "), "Revision.klproject");
}

TEST_F(ProjectStoreRevisionsView, DialogsQueueTheCopyOrChooseTheSourceRecordAndCancelChangesNothing) {
    LibrarySession session(dir.path());
    ProjectRevisionsView view(session, MainThreadEnvironment::immediate([](auto, auto) {}));
    view.nameField()->setText("Cut: v1");
    view.submitName();
    const auto revision = session.catalog->records[0];
    auto dialog = [&] {
        auto dialogs = view.findChildren<QFileDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    };

    view.chooseCopyDestination(revision);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog()->selectedFiles().value(0).endsWith("Cut- v1.klproject")) << dialog()->selectedFiles().value(0).toStdString();
    const auto before = view.message();
    dialog()->reject();
    EXPECT_EQ(view.message(), before);

    view.chooseCopyDestination(revision);
    dialog()->selectFile(QString::fromStdString((dir.path() / "copy.klproject").string()));
    static_cast<QDialog*>(dialog())->accept();
    EXPECT_EQ(view.message(), "Editable copy queued. Follow its progress and any missing-media warnings under Export.");

    const auto record = dir.path() / "record.json";
    storetest::writeFile(record, "{}");
    view.button(QString::fromUtf8("Open export source record\xE2\x80\xA6"))->click();
    ASSERT_TRUE(dialog());
    dialog()->selectFile(QString::fromStdString(record.string()));
    static_cast<QDialog*>(dialog())->accept();
    EXPECT_EQ(view.sourceRecord(), record);
    view.closeSourceRecord();
    EXPECT_FALSE(view.sourceRecord());
}

TEST_F(ProjectStoreRevisionsView, BusyDropsActionsAndQueuesOneReload) {
    LibrarySession session(dir.path());
    session.hold = true;
    ProjectRevisionsView view(session, MainThreadEnvironment::immediate([](auto, auto) {}));
    ASSERT_TRUE(view.busy());
    EXPECT_EQ(view.emptyText(), "");  // nothing loaded yet: neither text nor rows
    EXPECT_FALSE(view.button("Reload")->isEnabled());
    view.projectChanged();
    view.projectChanged();
    EXPECT_EQ(session.reloads, 1);
    auto first = std::move(session.held.front());
    session.held.clear();
    first();
    EXPECT_EQ(session.reloads, 2);  // exactly one queued reload
    ASSERT_EQ(session.held.size(), 1u);
    session.held.front()();
    EXPECT_FALSE(view.busy());
    EXPECT_EQ(view.emptyText(), "No saved revisions yet.");
}

}  // namespace
}  // namespace klavora::editor
