#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceModel.h"

#include "KlavoraEditor/ui/delivery/DeliveryPresentation.h"
#include "KlavoraEditor/ui/delivery/tests/DeliveryPanelFixture.h"

#include <fstream>

namespace klavora::editor {
namespace {

using deliveryuitest::DeliveryPanelFixture;
namespace fs = std::filesystem;

struct DeliveryWorkspaceModelTest : DeliveryPanelFixture {
    std::unique_ptr<DeliveryWorkspaceModel> open(std::optional<FrameRange> initialRange = std::nullopt) {
        auto model = std::make_unique<DeliveryWorkspaceModel>(*f.session, environment(), false, initialRange);
        model->open();
        return model;
    }
    bool probed(DeliveryWorkspaceModel& model, const std::optional<std::string>& expected) {
        return pumpUntil([&] { return model.collisionResolvedFilename == expected; });
    }
};

TEST_F(DeliveryWorkspaceModelTest, OpensWithTheMarkedRangeTheTimelinesNameAndTheRememberedFolder) {
    f.session->setSelectedTimelineRange(SequenceRangeSelection{50, 20});
    auto model = open();
    EXPECT_EQ(model->rangeChoice, RangeChoice::selected);
    EXPECT_EQ(model->exportRange(), (FrameRange{20, 50}));
    EXPECT_EQ(model->rangeDraft.start, "00:00:00:20");
    EXPECT_EQ(model->rangeNote(), "00:00:00:20 \u2013 00:00:01:20");
    EXPECT_EQ(model->nameDraft.value, "Main");
    EXPECT_EQ(model->exportDirectory, out);
    EXPECT_EQ(model->offeredRangeChoices().size(), 3u);
    EXPECT_EQ(model->exportSummaryFacts().front(), "Duration 00:00:01:00");

    // A shorter timeline leaves the marked range unusable: the choice stays and says why.
    f.session->editTimelinesInPlace([](std::vector<Timeline>& timelines) { timelines[0].tracks[1].clips.pop_back(); timelines[0].tracks[0].clips[0].durationFrames = 30; timelines[0].tracks[2].clips.pop_back(); });
    model->sync();
    EXPECT_EQ(model->offeredRangeChoices(), (std::vector<RangeChoice>{RangeChoice::entire, RangeChoice::custom}));
    EXPECT_EQ(model->submissionBlocker(),
              "The selected range is no longer within this timeline. Choose Entire Timeline or mark a new range.");

    // A panel given a range starts on it as a custom range.
    auto given = open(FrameRange{3, 9});
    EXPECT_EQ(given->rangeChoice, RangeChoice::custom);
    EXPECT_EQ(given->exportRange(), (FrameRange{3, 9}));
}

TEST_F(DeliveryWorkspaceModelTest, CustomRangesAndNamesDecideWhatBlocksTheExport) {
    auto model = open();
    model->rangeChoice = RangeChoice::custom;
    struct Case {
        const char* start;
        const char* end;
        std::optional<FrameRange> range;
        int64_t frames;
        std::optional<std::string> error;
    };
    const std::string parse = "Enter Start and End as hours:minutes:seconds:frames, such as 00:00:05:00.";
    const Case cases[] = {
        {"00:00:00:10", "00:00:01:10", FrameRange{10, 40}, 30, std::nullopt},
        {" 00:00:00:00 ", "00:00:02:00", FrameRange{0, 60}, 60, std::nullopt},
        {"00:00:00:10", "00:00:00:30", std::nullopt, 0, parse},
        {"1:2:3", "00:00:01:00", std::nullopt, 0, parse},
        {"00:00:01:00", "00:00:01:00", std::nullopt, 0, "End must be after Start."},
        {"00:00:00:00", "00:00:02:01", std::nullopt, 0, "End must be within the timeline, which ends at 00:00:02:00."},
    };
    for (const auto& c : cases) {
        model->rangeDraft = DeliveryRangeDraft{c.start, c.end};
        EXPECT_EQ(model->exportRange(), c.range) << c.start << " " << c.end;
        EXPECT_EQ(model->exportFrameCount(), c.frames) << c.start << " " << c.end;
        EXPECT_EQ(model->submissionBlocker(), c.error) << c.start << " " << c.end;
    }
    // Timeline exports ignore the range.
    model->output.destination = DeliveryArtifact::timeline;
    EXPECT_EQ(model->submissionBlocker(), std::nullopt);
    EXPECT_EQ(model->exportFrameCount(), 60);

    // The name follows the timeline until the user types one; a blank name blocks.
    f.session->editTimelinesInPlace([](std::vector<Timeline>& timelines) { timelines[0].name = "Cut A"; });
    model->sync();
    EXPECT_EQ(model->nameDraft.value, "Cut A");
    model->setName("  ");
    EXPECT_EQ(model->submissionBlocker(), "Enter a file name.");
    EXPECT_EQ(model->baseName(), "Cut A");
    model->setName("a/b:c");
    EXPECT_EQ(model->baseName(), "a-b-c");
    f.session->editTimelinesInPlace([](std::vector<Timeline>& timelines) { timelines[0].name = "Cut B"; });
    model->sync();
    EXPECT_EQ(model->nameDraft.value, "a/b:c");

    model->setName("");
    model->queueExport();
    EXPECT_FALSE(model->preparation.isPreparing());
    EXPECT_EQ(model->submissionError, "Enter a file name.");
    EXPECT_TRUE(model->projectJobs().empty());
}

TEST_F(DeliveryWorkspaceModelTest, TheProbeNamesTheFileThatWillReallyBeWrittenAndTheQueueUsesIt) {
    std::ofstream(out / "Main.mp4") << "kept";
    auto model = open();
    ASSERT_TRUE(probed(*model, "Main 1.mp4"));
    EXPECT_EQ(model->collisionNote(), "\"Main.mp4\" already exists, so this will be written as \"Main 1.mp4\".");
    model->output.codec = VideoCodec::prores;  // another extension: a free name
    model->sync();
    ASSERT_TRUE(probed(*model, std::nullopt));
    model->output.codec = VideoCodec::h264;
    model->sync();
    ASSERT_TRUE(probed(*model, "Main 1.mp4"));

    model->queueExport();
    EXPECT_EQ(model->exportTitle(), "Preparing\u2026");
    ASSERT_TRUE(pumpUntil([&] { return onlyJob(*model) != nullptr; }));
    EXPECT_EQ(onlyJob(*model)->outputURL, out / "Main 1.mp4");
    EXPECT_EQ(model->exportTitle(), "Queue Export");
    EXPECT_EQ(model->dismissTitle(), "Continue Editing");
    // The unfinished job takes its name too, before anything is written.
    model->sync();
    ASSERT_TRUE(probed(*model, "Main 2.mp4"));
    ASSERT_TRUE(pumpUntil([&] { return !isActive(onlyJob(*model)->status); }));
    EXPECT_EQ(onlyJob(*model)->status, DeliveryJobStatus::completed) << onlyJob(*model)->error.value_or("");
    std::ifstream kept(out / "Main.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
    EXPECT_EQ(f.defaults->stringValue("export.lastDirectory"), out.string());
}

TEST_F(DeliveryWorkspaceModelTest, OutputNamesSkipFilesQueuedOutputsAndMediaOfOpenProjects) {
    const fs::path folder = dir / "names";
    fs::create_directories(folder);
    std::ofstream(folder / "Clip.mp4") << "x";
    OutputNameGuards guards;
    EXPECT_EQ(uniqueOutputURL(folder, "Clip", "mp4", guards), folder / "Clip 1.mp4");
    guards.pendingDestinations = {folder / "Clip 1.mp4"};
    EXPECT_EQ(uniqueOutputURL(folder, "Clip", "mp4", guards), folder / "Clip 2.mp4");
    guards.mediaFiles = {folder / "CLIP 2.mp4"};  // media compared without regard to case, even when missing
    EXPECT_EQ(uniqueOutputURL(folder, "Clip", "mp4", guards), folder / "Clip 3.mp4");
    guards.openProjectMedia = {[&](const fs::path& path) { return path == folder / "Clip 3.mp4"; }};
    EXPECT_EQ(collisionResolvedFilename(folder, "Clip", "mp4", guards), "Clip 4.mp4");
    EXPECT_EQ(collisionResolvedFilename(folder, "Other", "mp4", guards), std::nullopt);

    ExportFolderPlaces places;
    places.remembered = (dir / "gone").string();
    places.home = dir.path();
    EXPECT_EQ(defaultExportDirectory(places), dir.path());
    places.movies = folder;
    EXPECT_EQ(defaultExportDirectory(places), folder);
    places.projectURL = out / "P.klproject";
    EXPECT_EQ(defaultExportDirectory(places), out);
}

TEST_F(DeliveryWorkspaceModelTest, AnEditDuringPreparationOrAClosedPanelQueuesNothing) {
    auto model = open();
    model->queueExport();
    ASSERT_TRUE(model->preparation.isPreparing());
    model->queueExport();  // a second press changes nothing
    f.session->editTimelinesInPlace([](std::vector<Timeline>& timelines) { timelines[0].name = "Edited"; });
    ASSERT_TRUE(pumpUntil([&] { return !model->preparation.isPreparing(); }));
    EXPECT_EQ(model->submissionError, "The project changed. Review the export settings and try again.");
    EXPECT_TRUE(model->projectJobs().empty());

    model->queueExport();
    ASSERT_TRUE(model->preparation.isPreparing());
    model->dismiss();
    EXPECT_FALSE(model->preparation.isPreparing());
    EXPECT_FALSE(f.session->showExportDialog.get());
    for (int i = 0; i < 200; ++i) {
        main.pumpOnce();
        f.clock.advance(0.01);
    }
    EXPECT_TRUE(model->projectJobs().empty());
    EXPECT_EQ(model->submissionError, std::nullopt);
}

TEST_F(DeliveryWorkspaceModelTest, ClearCompletedRemovesOnlyThisProjectsFinishedJobs) {
    auto model = open();
    model->output.destination = DeliveryArtifact::timeline;
    model->queueExport();
    ASSERT_TRUE(pumpUntil([&] { return onlyJob(*model) && !isActive(onlyJob(*model)->status); }));
    EXPECT_EQ(onlyJob(*model)->status, DeliveryJobStatus::completed) << onlyJob(*model)->error.value_or("");
    EXPECT_TRUE(fs::exists(out / "Main.xml"));

    DeliveryJob other;
    other.id = "other";
    other.projectID = "another project";
    other.filename = "Else.mp4";
    other.outputURL = out / "Else.mp4";
    queue->ledger.record(other);
    EXPECT_EQ(model->exportTitle(), "Queue Export");
    EXPECT_EQ(model->dismissTitle(), "Cancel");

    model->clearCompleted();
    EXPECT_TRUE(model->projectJobs().empty());
    EXPECT_NE(queue->ledger.job("other"), nullptr);
    EXPECT_TRUE(queue->cancel("other"));
}

TEST(DeliveryPresentation, TextsOfTheExportPanel) {
    EXPECT_EQ(estimatedSizeText(13'063'680), "~13.1 MB");
    EXPECT_EQ(estimatedSizeText(240'000), "~240 KB");
    EXPECT_EQ(estimatedSizeText(0), "0 bytes");
    EXPECT_EQ(packageMediaText(1, 1'500'000), "1 file \u00b7 1.5 MB");
    EXPECT_EQ(missingMediaWarning(1), "1 media file cannot be found, so they will be left out.");
    EXPECT_EQ(missingMediaWarning(0), std::nullopt);

    DeliveryCheckReport report;
    report.fps = 24;
    report.partial = true;
    report.integratedLoudness = -14.04;
    EXPECT_EQ(checkStatusLine(DeliveryCheckState{DeliveryCheckState::Finished{report}}),
              "Output checked, no issues (the check stopped early) \u00b7 Loudness -14.0 LUFS");
    EXPECT_EQ(checkStatusLine(DeliveryCheckState{DeliveryCheckState::Running{0.425}}), "Checking output\u2026 43%");
    EXPECT_EQ(checkStatusLine(DeliveryCheckState::waiting()), "Checking output\u2026");
    DeliveryCheckFinding finding;
    finding.startFrame = 48;
    for (const auto& [end, text] : std::vector<std::pair<int64_t, std::string>>{
             {49, "00:00:02:00"}, {50, "00:00:02:00 to 00:00:02:01"}, {72, "00:00:02:00 to 00:00:02:23"}}) {
        finding.endFrame = end;
        EXPECT_EQ(issueRangeText(finding, 24), text);
    }
    report.partial = false;
    report.integratedLoudness.reset();
    report.findings = {finding, finding, finding};
    report.findings[2].dismissed = true;
    EXPECT_EQ(checkStatusLine(DeliveryCheckState{DeliveryCheckState::Finished{report}}), std::nullopt);
    EXPECT_EQ(issueHeaderText(report), "2 issues");

    EXPECT_EQ(jobPercentText(0.499), "49%");
    DeliveryJob job;
    job.mediaDetails = DeliveryMediaDetails{"H.264", std::nullopt, FrameRange{0, 240}, 240, 24};
    EXPECT_EQ(jobMediaLine(job), "Selected Range \u00b7 H.264 \u00b7 00:00:10:00");
    EXPECT_FALSE(jobAction(DeliveryJobStatus::canceling));
    EXPECT_EQ(jobAction(DeliveryJobStatus::waiting)->text, "Drop from Queue");

    EXPECT_EQ(interchangeNotes(InterchangeFormat::fcpxml, FCPXMLRevision::v1_14).back(), "DaVinci Resolve 21+, Final Cut Pro 12+");
    EXPECT_EQ(interchangeNotes(InterchangeFormat::xmeml, FCPXMLRevision::v1_14).size(), 2u);
    for (const auto& [w, h, expected] : std::vector<std::tuple<int64_t, int64_t, int>>{
             {1920, 1080, 142}, {1080, 1920, 306}, {1080, 1080, 252}, {1920, 0, 142}, {0, 0, 306}})
        EXPECT_EQ(previewHeight(w, h), expected) << w << "x" << h;

    Timeline timeline;
    timeline.name = "Main";
    timeline.width = 1919;
    timeline.height = 1079;
    DeliveryOutputChoices output;
    EXPECT_EQ(outputFactLines(timeline, output), (std::vector<std::string>{"Main", "1918 \u00d7 1078 \u00b7 30 fps", "Rec. 709 SDR"}));
    output.destination = DeliveryArtifact::timeline;
    EXPECT_EQ(outputFactLines(timeline, output), (std::vector<std::string>{"Main", "1919 \u00d7 1079 \u00b7 30 fps"}));
    output.destination = DeliveryArtifact::audio;
    output.audioFormat = AudioDeliveryFormat::m4a;
    EXPECT_EQ(outputFactLines(timeline, output)[1], "48 kHz \u00b7 Stereo \u00b7 AAC 192 kbps");

    const auto choices = [](DeliveryArtifact destination, const std::function<void(DeliveryOutputChoices&)>& edit) {
        DeliveryOutputChoices made;
        made.destination = destination;
        edit(made);
        return made;
    };
    const std::pair<DeliveryOutputChoices, std::string> plans[] = {
        {choices(DeliveryArtifact::video, [](auto& c) { c.codec = VideoCodec::hdr; }), "mov"},
        {choices(DeliveryArtifact::timeline, [](auto& c) { c.timelineFormat = InterchangeFormat::fcpxml; }), "fcpxml"},
        {choices(DeliveryArtifact::captions, [](auto& c) { c.captionFormat = CaptionFileFormat::webVTT; }), "vtt"},
        {choices(DeliveryArtifact::klavoraProject, [](auto&) {}), "klproject"},
        {choices(DeliveryArtifact::animatedGIF, [](auto&) {}), "gif"},
    };
    for (const auto& [plan, extension] : plans) EXPECT_EQ(outputExtension(requestPlan(plan)), extension);
    const DeliveryOutputChoices xmeml = choices(DeliveryArtifact::timeline, [](auto&) {});
    EXPECT_TRUE(requestPlan(xmeml).usesXMEMLWarnings);
    EXPECT_EQ(requestPlan(xmeml).format, DeliveryFormat::xml);
}

}  // namespace
}  // namespace klavora::editor
