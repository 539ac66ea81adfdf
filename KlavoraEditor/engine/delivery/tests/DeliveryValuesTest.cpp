#include "KlavoraEditor/engine/delivery/DeliveryAnalyticsRun.h"
#include "KlavoraEditor/engine/delivery/DeliveryDestinationResolver.h"
#include "KlavoraEditor/engine/delivery/DeliveryDrafts.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"
#include "KlavoraEditor/engine/delivery/DeliveryJobLedger.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DeliveryFormats, SizesCodecsAndTexts) {
    using R = DeliveryResolution;
    struct Case {
        R resolution;
        double w, h, ow, oh;
    };
    for (const Case c : {Case{R::r720p, 1920, 1080, 1280, 720}, Case{R::r1440p, 1920, 1080, 2560, 1440},
                         Case{R::r720p, 2048, 858, 1718, 720}, Case{R::r720p, 1000, 562, 1280, 720},
                         Case{R::matchTimeline, 1081, 1921, 1080, 1920}, Case{R::r4k, 1280, 720, 3840, 2160},
                         Case{R::r1080p, 1080, 1920, 1080, 1920}, Case{R::r720p, 1080, 1080, 720, 720},
                         Case{R::matchTimeline, 0, 0, 2, 2}, Case{R::r720p, 0, 0, 0, 0}})
        EXPECT_EQ(outputSize(c.resolution, c.w, c.h), std::make_pair(c.ow, c.oh)) << rawValue(c.resolution) << " " << c.w;
    EXPECT_EQ(deliveryResolution("2K"), R::r1440p);
    EXPECT_EQ(deliveryResolution("1440p"), std::nullopt);
    EXPECT_EQ(label(R::r1440p), "1440p");
    EXPECT_EQ(videoCodec("HEVC 10-bit HDR"), VideoCodec::hdr);
    EXPECT_EQ(deliveryFormat(VideoCodec::hdr), DeliveryFormat::hevcHDR);
    EXPECT_EQ(containerLabel(VideoCodec::hdr), "QuickTime (.mov)");
    EXPECT_EQ(containerLabel(VideoCodec::h264), "MPEG-4 (.mp4)");
    const auto fcp = descriptor(DeliveryFormat::fcpxml);
    EXPECT_EQ(fcp.fileExtension, "fcpxml");
    EXPECT_EQ(fcp.label, "FCPXML");
    EXPECT_FALSE(fcp.codec || fcp.fileType);
    EXPECT_EQ(deliveryArtifact("Klavora Project"), DeliveryArtifact::klavoraProject);
    EXPECT_EQ(deliveryArtifact("video"), std::nullopt);
    EXPECT_EQ(DeliveryRange::settingsEntries(0, 240, false), (std::map<std::string, std::string>{{"endFrame", "240"}, {"startFrame", "0"}}));
    EXPECT_TRUE(DeliveryRange::settingsEntries(0, 240, true).empty());
}

TEST(DeliveryFormats, ARangeRestrictsTheCheckPlan) {
    DeliveryCheckPlan plan;
    plan.fps = 30;
    plan.totalFrames = 300;
    plan.gaps = {{150, 300, {"a"}}, {0, 100, {}}};
    plan.mediaUses["gone"] = {{0, 50, {"x"}}};
    plan.missingMedia = {"gone"};
    const auto restricted = DeliveryRange::restrictPlan(plan, 100, 200, false);
    EXPECT_EQ(restricted.totalFrames, 100);
    EXPECT_EQ(restricted.gaps, (std::vector<DeliveryCheckPlan::Use>{{50, 100, {"a"}}}));
    EXPECT_TRUE(restricted.mediaUses.empty());
    EXPECT_TRUE(restricted.missingMedia.empty());
    EXPECT_EQ(DeliveryRange::restrictPlan(plan, 100, 200, true), plan);
}

TEST(DeliveryDrafts, TimecodeTextAndItsMessages) {
    EXPECT_EQ(DeliveryRangeDraft::frames(" 00:00:05:00\n", 30), 150);
    EXPECT_EQ(DeliveryRangeDraft::frames("0:0:5:0", 30), 150);
    EXPECT_EQ(DeliveryRangeDraft::frames("99:59:59:29", 30), (99 * 3600 + 59 * 60 + 59) * 30 + 29);
    for (const char* bad : {"00:00:05", "00::05:00", "00:0a:05:00", "-1:00:00:00", "00:60:00:00", "00:00:60:00", "00:00:00:30"})
        EXPECT_EQ(DeliveryRangeDraft::frames(bad, 30), std::nullopt) << bad;
    EXPECT_EQ(DeliveryRangeDraft::frames("00:00:00:01", 0), std::nullopt);
    EXPECT_EQ((DeliveryRangeDraft{"00:00:01:00", "00:00:01:00"}).validationMessage(30, 300), "End must be after Start.");
    EXPECT_EQ((DeliveryRangeDraft{"00:00:00:00", "00:00:10:01"}).validationMessage(30, 300),
              "End must be within the timeline, which ends at 00:00:10:00.");
    EXPECT_EQ((DeliveryRangeDraft{"00:00:00:00", "00:00:10:00"}).validationMessage(30, 300), std::nullopt);
    EXPECT_EQ((DeliveryRangeDraft{"x", "00:00:10:00"}).validationMessage(0, 300),
              "Enter Start and End as hours:minutes:seconds:frames, such as 00:00:05:00.");
    EXPECT_EQ(timecodeString(-31, 30), "-00:00:01:01");
    EXPECT_EQ(timecodeString(5, 0), "00:00:00:00");
}

TEST(DeliveryDestinationResolver, ResolvesAgentPathsAndRefusesWhatCannotBeWritten) {
    testsupport::TempDir dir;
    fs::create_directories(dir / "home" / "Movies");
    fs::create_directories(dir / "Existing");
    fs::create_directories(dir / "Pack.klproject");
    { std::ofstream(dir / "plain") << ""; }
    DeliveryDestinationResolver resolver;
    AgentDeliveryOutput video;
    using Issue = DeliveryDestinationResolver::Issue;
    auto issue = [&](const std::string& path, AgentDeliveryOutput output = {}) -> std::optional<Issue> {
        try {
            resolver.resolveOutputPath(path, output, dir / "home");
        } catch (const Issue& refused) {
            return refused;
        }
        return std::nullopt;
    };
    EXPECT_EQ(resolver.resolveOutputPath("~/Movies/./Cut", video, dir / "home"), dir / "home" / "Movies" / "Cut.mp4");
    EXPECT_EQ(resolver.resolveOutputPath((dir / "Cut.MP4").string(), video, {}), dir / "Cut.MP4");
    EXPECT_EQ(issue("relative/cut.mp4")->kind, Issue::Kind::outputPathIsNotAbsolute);
    EXPECT_EQ(issue("")->kind, Issue::Kind::outputPathIsNotAbsolute);
    EXPECT_EQ(*issue((dir / "cut.mov").string()), (Issue{Issue::Kind::wrongFileExtension, "H.264", "mp4", {}}));
    EXPECT_EQ(issue((dir / "Existing").string())->kind, Issue::Kind::filenameRequired);
    AgentDeliveryOutput package;
    package.kind = AgentDeliveryOutput::Kind::projectPackage;
    EXPECT_EQ(issue((dir / "Pack.klproject").string(), package), std::nullopt);
    EXPECT_EQ(issue((dir / "Nowhere" / "cut.mp4").string())->kind, Issue::Kind::outputDirectoryMissing);
    EXPECT_EQ(issue((dir / "plain" / "cut.mp4").string())->kind, Issue::Kind::outputDirectoryMissing);
    fs::create_hard_link(dir / "plain", dir / "linked");
    EXPECT_TRUE(DeliveryDestinationResolver::isSameFile(dir / "plain", dir / "linked"));
    EXPECT_TRUE(DeliveryDestinationResolver::isSameFile(dir / "PLAIN", dir / "plain"));
    EXPECT_FALSE(DeliveryDestinationResolver::isSameFile(dir / "plain", dir / "Existing"));
    AgentDeliveryOutput captions;
    captions.kind = AgentDeliveryOutput::Kind::captions;
    captions.captionFormat = CaptionFileFormat::webVTT;
    EXPECT_EQ(captions.fileExtension() + " " + captions.label(), "vtt WebVTT");
}

DeliveryJob jobAt(const std::string& id, DeliveryJobStatus status, DeliveryJob::Clock::time_point now) {
    DeliveryJob job;
    job.id = id;
    job.projectID = "P";
    job.filename = id + ".mp4";
    job.outputURL = "/tmp/never/" + id + ".mp4";
    job.createdAt = now;
    job.status = status;
    return job;
}

TEST(DeliveryJobLedger, StallsLivenessChecksAndFindings) {
    const auto now = DeliveryJob::Clock::now();
    DeliveryJob exporting = jobAt("e", DeliveryJobStatus::exporting, now);
    exporting.progress = 0.42;
    exporting.rendersFrames = true;
    exporting.progressChangedAt = now - 180s;
    EXPECT_EQ(exporting.stallMessage(now),
              "No progress for 3 minutes at 42%, so this render has likely stopped. Cancel it and export again.");
    EXPECT_EQ(exporting.stallMessage(now - 1s), std::nullopt);
    EXPECT_FALSE(exporting.isLive(now));
    exporting.progress = 0.996;
    EXPECT_EQ(exporting.stallMessage(now),
              "No progress for 3 minutes at the end of the render, so this export has likely stopped. Cancel it and export again.");
    exporting.rendersFrames = false;
    exporting.progress = 0.5;
    EXPECT_EQ(exporting.stallMessage(now), std::nullopt);
    DeliveryJob preparing = jobAt("p", DeliveryJobStatus::preparing, now);
    preparing.startedAt = now - 599s;
    EXPECT_TRUE(preparing.isLive(now));
    preparing.startedAt = now - 600s;
    EXPECT_FALSE(preparing.isLive(now));

    DeliveryJobLedger ledger;
    ledger.jobs = {jobAt("done", DeliveryJobStatus::completed, now), jobAt("failed", DeliveryJobStatus::failed, now)};
    EXPECT_FALSE(ledger.attachCheck(DeliveryCheckState::waiting(), "failed"));
    EXPECT_TRUE(ledger.attachCheck(DeliveryCheckState::running(0.5), "done"));
    EXPECT_EQ(ledger.dismissFindings(std::nullopt, "done").kind, DeliveryCheckDismissal::Kind::checkNotFinished);
    DeliveryCheckReport report;
    DeliveryCheckFinding finding;
    finding.id = "f1";
    report.findings = {finding};
    EXPECT_TRUE(ledger.attachCheck(DeliveryCheckState::finished(report), "done"));
    EXPECT_FALSE(ledger.attachCheck(DeliveryCheckState::running(0.9), "done"));
    EXPECT_EQ(ledger.dismissFindings(std::set<std::string>{"f1", "f9"}, "done"),
              (DeliveryCheckDismissal{DeliveryCheckDismissal::Kind::unknownFindings, 0, {"f9"}}));
    EXPECT_EQ(ledger.dismissFindings(std::set<std::string>{"f1"}, "done").count, 1);
    EXPECT_EQ(ledger.dismissFindings(std::nullopt, "done").count, 0);
    EXPECT_EQ(ledger.dismissFindings(std::nullopt, "failed").kind, DeliveryCheckDismissal::Kind::noCheck);

    DeliveryJobSettlement settlement;
    settlement.mediaReport = DeliveryRunReport{0, 0, {"b", "a"}, {"u"}, {"note"}};
    settlement.sourceRecord = ExportSourceOutcome::notSaved("disk full");
    DeliveryJob media = jobAt("m", DeliveryJobStatus::completed, now);
    applyReports(media, settlement);
    EXPECT_EQ(media.warnings,
              (std::vector<std::string>{"note", "Offline media was skipped: a, b", "Unprocessable media was skipped: u"}));
    media.sourceRecord = settlement.sourceRecord;
    EXPECT_EQ(media.warningCount(settlement.mediaReport), 5u);
    ledger.removeFinished("done");
    EXPECT_EQ(ledger.job("done"), nullptr);
}

TEST(DeliveryAnalytics, PropertiesAndBucketedDurations) {
    EXPECT_EQ(DeliveryAnalyticsRun::audioRun(AudioDeliveryFormat::wav, "manual").properties,
              (nlohmann::json{{"mode", "audio"}, {"codec", "wav"}, {"resolution", "none"}, {"surface", "ui"}}));
    EXPECT_EQ(DeliveryAnalyticsRun::captionsRun(CaptionFileFormat::webVTT, "agent").properties,
              (nlohmann::json{{"mode", "vtt"}, {"codec", "none"}, {"resolution", "none"}, {"surface", "agent"}}));
    auto run = DeliveryAnalyticsRun::gifRun("manual");
    run.startedAt -= 2700ms;
    auto saved = DeliveryAnalyticsRun::bucketedCount();
    DeliveryAnalyticsRun::bucketedCount() = [](double ms) -> int64_t { return ms >= 2000 && ms < 5000 ? 2000 : -1; };
    EXPECT_EQ(run.finishedProperties()["duration_ms"], 2000);
    DeliveryAnalyticsRun::bucketedCount() = saved;
}

}  // namespace
}  // namespace klavora::editor
