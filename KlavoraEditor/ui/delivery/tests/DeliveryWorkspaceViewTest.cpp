#include "KlavoraEditor/ui/delivery/DeliveryWorkspace.h"
#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceView.h"
#include "KlavoraEditor/ui/delivery/ExportSourceView.h"

#include "KlavoraEditor/ui/delivery/tests/DeliveryPanelFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>

namespace klavora::editor {
namespace {

using deliveryuitest::DeliveryPanelFixture;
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

// ffprobe's count of the frames it decodes from the first video stream.
int decodedFrames(const fs::path& file) {
    platform::process::SpawnOptions options;
    options.argv = {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                    "-of", "default=nokey=1:noprint_wrappers=1", "--", file.string()};
    const auto result = platform::process::run(options, std::chrono::seconds(60));
    return result.status.success() ? std::stoi(result.out) : -1;
}

struct DeliveryWorkspaceViewTest : DeliveryPanelFixture {
    void SetUp() override {
        app();
        DeliveryPanelFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        host = new DeliveryWorkspaceHost(*f.session, [this] { return environment(); }, window.get());
        window->show();
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::processEvents();
        DeliveryPanelFixture::TearDown();
    }
    bool pumpPanel(const std::function<bool()>& done) {
        return pumpUntil([&] {
            QCoreApplication::processEvents();
            return done();
        });
    }
    const DeliveryJob* finished(std::size_t index) {
        const DeliveryJob* job = nullptr;
        pumpPanel([&] {
            job = onlyJob(host->panel()->model(), index);
            return job && !isActive(job->status);
        });
        return job;
    }

    std::unique_ptr<QWidget> window;
    DeliveryWorkspaceHost* host = nullptr;
};

TEST_F(DeliveryWorkspaceViewTest, ThePanelExportsAnH264FileAndAnAnimatedGIFThatPlay) {
    DeliveryWorkspaceView* panel = host->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->exportButton()->text(), "Export");
    EXPECT_EQ(panel->summaryFacts(), (QStringList{"Duration 00:00:02:00", "~126 KB", QString::fromUtf8("320 \u00d7 240"), "MPEG-4 (.mp4)"}));
    ASSERT_TRUE(panel->choose("Export range", "Custom Range"));
    auto* end = qobject_cast<QLineEdit*>(panel->control("Export end timecode"));
    ASSERT_NE(end, nullptr);
    emit end->textEdited("00:00:01:00");
    panel->refresh();
    EXPECT_EQ(panel->summaryFacts().front(), "Duration 00:00:01:00");

    panel->exportButton()->click();
    EXPECT_EQ(panel->exportButton()->text(), QString::fromUtf8("Preparing\u2026"));
    const DeliveryJob* video = finished(0);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->status, DeliveryJobStatus::completed) << video->error.value_or("");
    const auto probed = exporttest::probe(out / "Main.mp4");
    ASSERT_NE(exporttest::streamOf(probed, "video"), nullptr);
    EXPECT_EQ((*exporttest::streamOf(probed, "video"))["codec_name"], "h264");
    EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 1.0, 1.0 / 30 + 0.025);

    ASSERT_TRUE(panel->choose("Export output", "Animated GIF"));
    EXPECT_EQ(panel->summaryFacts(), (QStringList{"Duration 00:00:02:00", QString::fromUtf8("320 \u00d7 240"), ".gif"}));
    auto* name = qobject_cast<QLineEdit*>(panel->control("Export name"));
    emit name->textEdited("Loop");
    panel->exportButton()->click();
    const DeliveryJob* gif = finished(1);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(gif->status, DeliveryJobStatus::completed) << gif->error.value_or("");
    const auto gifProbe = exporttest::probe(out / "Loop.gif");
    const auto* stream = exporttest::streamOf(gifProbe, "video");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ((*stream)["codec_name"], "gif");
    EXPECT_EQ((*stream)["width"], 320);
    EXPECT_EQ((*stream)["height"], 240);
    // Frames without change are not written: the moving first second, then the still bars held for a second.
    EXPECT_EQ(decodedFrames(out / "Loop.gif"), 31);
    EXPECT_NEAR(std::stod(gifProbe["format"]["duration"].get<std::string>()), 2.0, 0.05);
    EXPECT_TRUE(exporttest::partialFiles(out).empty());

    panel->refresh();
    const QStringList lines = panel->jobLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8("Main.mp4 \u00b7 Completed \u00b7 Selected Range \u00b7 H.264 \u00b7 00:00:01:00"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QString::fromUtf8("Loop.gif \u00b7 Completed"))) << lines[1].toStdString();
    auto* clear = qobject_cast<QPushButton*>(panel->control("Clear Completed"));
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isEnabled());
    clear->click();
    pumpPanel([&] { return panel->jobLines().isEmpty(); });
    EXPECT_TRUE(panel->model().projectJobs().empty());

    // The header's close button clears the flag, and the overlay lets the panel go.
    qobject_cast<QPushButton*>(panel->control("Dismiss export"))->click();
    EXPECT_FALSE(f.session->showExportDialog.get());
    pumpPanel([&] { return host->panel() == nullptr; });
    EXPECT_FALSE(host->isVisible());
    f.session->showExportDialog.set(true);
    pumpPanel([&] { return host->panel() != nullptr; });
    EXPECT_EQ(host->panel()->model().rangeChoice, RangeChoice::entire);  // a fresh panel
}

TEST_F(DeliveryWorkspaceViewTest, TheRightColumnShowsTheTakenNameAndTheRulesThatBlock) {
    std::ofstream(out / "Main.mp4") << "kept";
    f.session->showExportDialog.set(false);
    pumpPanel([&] { return host->panel() == nullptr; });
    f.session->showExportDialog.set(true);
    pumpPanel([&] { return host->panel() != nullptr; });
    DeliveryWorkspaceView* panel = host->panel();
    const QString note = "\"Main.mp4\" already exists, so this will be written as \"Main 1.mp4\".";
    ASSERT_TRUE(pumpPanel([&] {
        panel->refresh();
        return panel->visibleNotes().contains(note);
    }));

    auto* name = qobject_cast<QLineEdit*>(panel->control("Export name"));
    emit name->textEdited("   ");
    panel->refresh();
    EXPECT_FALSE(panel->exportButton()->isEnabled());
    EXPECT_EQ(panel->exportButton()->toolTip(), "Enter a file name.");
    EXPECT_TRUE(panel->visibleNotes().contains(QString::fromUtf8("\u26a0 Enter a file name.")));

    emit name->textEdited("Main");
    ASSERT_TRUE(panel->choose("Export output", "Timeline"));
    ASSERT_TRUE(panel->choose("Timeline export format", "FCPXML (.fcpxml)"));
    EXPECT_TRUE(panel->visibleNotes().contains("DaVinci Resolve 18+, Final Cut Pro 10.6+"));
    EXPECT_FALSE(panel->choose("Export range", "Custom Range"));  // timeline files have no range
    ASSERT_TRUE(panel->choose("Export output", "Captions"));
    EXPECT_FALSE(panel->exportButton()->isEnabled());
    EXPECT_TRUE(panel->visibleNotes().contains("This timeline has no captions. Generate them or import a caption file in Captions."));
    EXPECT_EQ(panel->summaryFacts().mid(1), (QStringList{"0 captions", ".srt"}));
}

TEST_F(DeliveryWorkspaceViewTest, AJobsSourceButtonOpensTheInspectorOfItsRecord) {
    f.session->deliveryQueue = queue;
    DeliveryWorkspaceView* panel = host->panel();
    ASSERT_TRUE(panel->choose("Export output", "Timeline"));
    panel->exportButton()->click();
    const DeliveryJob* job = finished(0);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->status, DeliveryJobStatus::completed) << job->error.value_or("");
    ASSERT_TRUE(job->sourceRecord && job->sourceRecord->path);
    const std::string record = *job->sourceRecord->path;
    panel->refresh();
    auto* source = qobject_cast<QPushButton*>(panel->control("Inspect export source"));
    ASSERT_NE(source, nullptr);
    source->click();
    auto* inspector = panel->findChild<ExportSourceView*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_TRUE(pumpPanel([&] { return inspector->inspected().has_value() || inspector->message().has_value(); }));
    const QStringList lines = inspector->lines();
    ASSERT_GE(lines.size(), 4) << inspector->message().value_or("");
    EXPECT_EQ(lines[0], "Main.xml");
    EXPECT_EQ(lines[1], "The exported file matches this source record.");
    EXPECT_TRUE(lines.contains(QString::fromUtf8("Main \u00b7 320 \u00d7 240 \u00b7 30 fps"))) << lines.join("|").toStdString();

    // A changed output, then a copy refused for its name and one queued.
    std::ofstream(out / "Main.xml", std::ios::app) << "<!-- edited -->";
    ExportSourceView changed(record, *f.session);
    ASSERT_TRUE(pumpPanel([&] { return changed.inspected().has_value(); }));
    EXPECT_EQ(changed.lines()[1], "The current file differs from this export. This record retains the earlier edit source.");
    changed.saveCopy(dir / "copy.txt");
    ASSERT_TRUE(pumpPanel([&] { return !changed.copying(); }));
    EXPECT_EQ(changed.message(), "Choose a new .klproject destination.");
    changed.saveCopy(dir / "Copy.klproject");
    ASSERT_TRUE(pumpPanel([&] { return !changed.copying(); }));
    EXPECT_EQ(changed.message(), "Editable copy queued. Follow its progress and missing-media warnings under Export.");
    ASSERT_TRUE(pumpPanel([&] { return queue->ledger.jobs.size() == 2 && !isActive(queue->ledger.jobs[1].status); }));
    EXPECT_EQ(queue->ledger.jobs[1].status, DeliveryJobStatus::completed) << queue->ledger.jobs[1].error.value_or("");
    EXPECT_TRUE(fs::exists(dir / "Copy.klproject"));

    fs::remove(out / "Main.xml");
    ExportSourceView missing(record, *f.session);
    ASSERT_TRUE(pumpPanel([&] { return missing.inspected().has_value(); }));
    EXPECT_EQ(missing.lines()[1], "The exported file is unavailable here. Its retained edit source can still be copied.");
}

}  // namespace
}  // namespace klavora::editor
