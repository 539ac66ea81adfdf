#include "KlavoraEditor/agent/exporttools/AgentDeliveryCommands.h"
#include "KlavoraEditor/agent/exporttools/AgentDeliveryRequest.h"
#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"
#include "KlavoraEditor/core/model/Uuid.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "testsupport/temp_dir.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using toolstest::ToolsProject;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Clip caption(const std::string& group, int64_t start, int64_t length, const std::string& text) {
    Clip clip;
    clip.id = makeUuidString();
    clip.mediaType = MediaKind::text;
    clip.sourceClipType = MediaKind::text;
    clip.mediaRef = "text";
    clip.startFrame = start;
    clip.durationFrames = length;
    clip.captionGroupId = group;
    clip.textContent = text;
    return clip;
}

// A saved project with the export tools behind a router of its own queue, outputs in a folder of
// their own.
struct AgentExportFixture : ::testing::Test {
    ToolsProject tools;
    testsupport::TempDir out;
    std::shared_ptr<DeliveryQueue> queue = DeliveryQueue::create([](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    });

    void SetUp() override {
        AgentDeliveryCommands::addTools(*tools.table);
        tools.router = AgentCommandRouter::connection(tools.shell, tools.project.document.get(), nullptr, tools.table, queue);
    }
    nlohmann::json call(const std::string& tool, nlohmann::json arguments) {
        return ToolsProject::replyJson(tools.call(tool, std::move(arguments)));
    }
    std::string refusal(const std::string& tool, nlohmann::json arguments) {
        const auto reply = tools.call(tool, std::move(arguments));
        EXPECT_TRUE(reply.isError) << reply.firstText();
        return reply.firstText();
    }
    const DeliveryJob& finished(const std::string& jobId) {
        const auto job = [&]() -> const DeliveryJob* {
            for (const auto& candidate : queue->ledger.jobs)
                if (AgentDeliveryCommands::upperUuid(candidate.id) == AgentDeliveryCommands::upperUuid(jobId)) return &candidate;
            return nullptr;
        };
        EXPECT_TRUE(documenttest::spinUntil([&] { return job() && !isActive(job()->status); }, std::chrono::seconds(60)));
        return *job();
    }
    void addCaptions(std::vector<Clip> clips) {
        tools.session().editTimelinesInPlace([&](std::vector<Timeline>& timelines) {
            for (auto& timeline : timelines) {
                if (timeline.id != tools.session().activeTimelineId) continue;
                Track track;
                track.id = makeUuidString();
                track.type = MediaKind::text;
                track.clips = std::move(clips);
                timeline.tracks.insert(timeline.tracks.begin(), std::move(track));
            }
        });
    }
    // A finished job of this project, as if its output had been written and checked.
    std::string addJob(DeliveryJobStatus status, std::optional<DeliveryCheckState> check) {
        DeliveryJob job;
        job.id = makeUuidString();
        job.projectID = tools.session().exportQueueProjectID();
        job.filename = "Cut.mp4";
        job.outputURL = out / "Cut.mp4";
        job.status = status;
        job.check = std::move(check);
        queue->ledger.jobs.push_back(job);
        return job.id;
    }
};

TEST(AgentDeliveryRequestDecoder, CaptionAndPackageModesTakeOnlyTheirOwnKeys) {
    auto decoded = [](nlohmann::json arguments) { return AgentDeliveryRequestDecoder::decode(arguments); };
    for (const auto& [sent, mode, format] : std::vector<std::tuple<std::string, std::string, CaptionFileFormat>>{
             {"SubRip", "srt", CaptionFileFormat::srt}, {" Sub-Rip ", "srt", CaptionFileFormat::srt},
             {"sub_rip", "srt", CaptionFileFormat::srt}, {"WebVTT", "vtt", CaptionFileFormat::webVTT},
             {"web_vtt", "vtt", CaptionFileFormat::webVTT}}) {
        const auto request = decoded({{"mode", sent}});
        EXPECT_EQ(request.mode, mode) << sent;
        EXPECT_EQ(request.output.kind, AgentDeliveryOutput::Kind::captions);
        EXPECT_EQ(request.output.captionFormat, format);
    }
    const auto vtt = decoded({{"mode", "vtt"}, {"wordTiming", true}, {"captionGroupId", "abc"}});
    EXPECT_TRUE(vtt.wordTiming);
    EXPECT_EQ(vtt.captionGroupId, "abc");
    EXPECT_EQ(decoded({{"mode", "klavora"}}).output.fileExtension(), "klproject");
    for (const auto& [arguments, message] : std::vector<std::pair<nlohmann::json, std::string>>{
             {{{"mode", "srt"}, {"wordTiming", false}}, "export_start: wordTiming applies only when mode is vtt."},
             {{{"mode", "srt"}, {"fcpxmlTarget", "fcp"}}, "export_start: fcpxmlTarget applies only when mode is fcpxml."},
             {{{"captionGroupId", "abc"}}, "export_start: captionGroupId applies only when mode is srt or vtt."},
             {{{"mode", "vtt"}, {"range", {{"startFrame", 0}, {"endFrame", 5}}}},
              "export_start: range applies only when mode is video or audio."},
             {{{"mode", "klavora"}, {"check", false}}, "export_start: check applies only when mode is video."}}) {
        try {
            decoded(arguments);
            ADD_FAILURE() << arguments.dump() << " was accepted";
        } catch (const ToolRefusal& refusal) {
            EXPECT_EQ(std::string(refusal.what()), message);
        }
    }
}

TEST_F(AgentExportFixture, CaptionFilesAreWrittenFromTheTimelinesCaptionGroups) {
    addCaptions({caption("group-one-0000", 0, 30, "Hello -->\tthere"), caption("group-one-0000", 30, 15, "Second & last"),
                 caption("group-two-0000", 60, 30, "Other")});
    EXPECT_EQ(refusal("export_start", {{"mode", "srt"}, {"captionGroupId", "nothing-like-it"}}),
              "export_start: no caption group on this timeline has id 'nothing-like-it'. timeline_read lists each group's "
              "captionGroupId.");

    const auto srt = call("export_start", {{"mode", "SubRip"}, {"outputPath", (out / "Lines").string()}});
    EXPECT_EQ(srt["format"], "SubRip");
    EXPECT_EQ(srt["mode"], "srt");
    EXPECT_EQ(srt["cues"], 2);
    EXPECT_EQ(srt["captionGroupId"], "group-one-0000");
    ASSERT_EQ(srt["warnings"].size(), 1u);
    EXPECT_EQ(srt["path"], (out / "Lines.srt").string());
    EXPECT_FALSE(srt.contains("durationFrames"));
    const auto& written = finished(srt["jobId"].get<std::string>());
    ASSERT_EQ(written.status, DeliveryJobStatus::completed) << written.error.value_or("");
    EXPECT_EQ(readFile(out / "Lines.srt"),
              "1\r\n00:00:00,000 --> 00:00:01,000\r\nHello -> there\r\n\r\n2\r\n00:00:01,000 --> 00:00:01,500\r\nSecond & last\r\n\r\n");

    const auto vtt = call("export_start", {{"mode", "vtt"}, {"captionGroupId", "group-two-0000"}, {"wordTiming", true},
                                           {"outputPath", (out / "Other.vtt").string()}});
    EXPECT_EQ(vtt["cues"], 1);
    ASSERT_EQ(finished(vtt["jobId"].get<std::string>()).status, DeliveryJobStatus::completed);
    EXPECT_EQ(readFile(out / "Other.vtt"), "WEBVTT\n\n00:00:02.000 --> 00:00:03.000\nOther\n\n");

    // The file's bytes are fixed when the job is queued; a timeline without captions is refused.
    tools.session().editTimelinesInPlace([&](std::vector<Timeline>& timelines) {
        for (auto& timeline : timelines)
            if (timeline.id == tools.session().activeTimelineId) timeline.tracks.erase(timeline.tracks.begin());
    });
    EXPECT_EQ(refusal("export_start", {{"mode", "vtt"}}),
              "export_start: this timeline has no captions to write. captions_generate makes them, and media_import reads "
              "a caption file.");
}

TEST_F(AgentExportFixture, TheProjectPackageHoldsEveryTimelineAndOpensAgain) {
    tools.addMovie("clip-a", "testsrc2", 1, true);
    EXPECT_EQ(refusal("export_start", {{"mode", "klavora"}, {"timelineId", tools.session().activeTimelineId}}),
              "export_start: klavora mode packages every timeline, so it takes no timelineId.");
    EXPECT_EQ(refusal("export_start", {{"mode", "klavora"}, {"check", false}}),
              "export_start: check applies only when mode is video.");
    EXPECT_EQ(refusal("export_start", {{"mode", "klavora"}, {"outputPath", tools.project.package.string()}, {"overwrite", true}}),
              "export_start: outputPath is this project's own package, and exporting there would overwrite the project "
              "being edited. Choose another path.");

    const auto destination = out / "Backup.klproject";
    const auto reply = call("export_start", {{"mode", "klavora"}, {"outputPath", (out / "Backup").string()}});
    std::vector<std::string> keys;
    for (const auto& item : reply.items())
        if (item.key() != "revision") keys.push_back(item.key());  // the router's stamp
    EXPECT_EQ(keys, (std::vector<std::string>{"jobId", "mode", "note", "path", "queuePosition", "status"}));
    EXPECT_EQ(reply["path"], destination.string());
    const auto& job = finished(reply["jobId"].get<std::string>());
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
    const auto row = call("export_status", {{"action", "list"}, {"jobId", reply["jobId"]}})["exports"][0];
    EXPECT_EQ(row["result"]["copiedInternalMediaCount"], 1);
    EXPECT_EQ(row["result"]["missingMedia"], nlohmann::json::array());

    const auto copy = ProjectPackageStore::read(destination).projectFile;
    EXPECT_EQ(copy.timelines.size(), tools.session().timelines.size());
    EXPECT_TRUE(fs::exists(destination / "media" / "clip-a.mp4"));

    // An existing package is replaced only when overwrite is not false.
    EXPECT_EQ(refusal("export_start", {{"mode", "klavora"}, {"outputPath", destination.string()}, {"overwrite", false}}),
              "export_start: a file already exists at outputPath, and overwrite is false.");
    const auto again = call("export_start", {{"mode", "klavora"}, {"outputPath", destination.string()}, {"overwrite", true}});
    EXPECT_EQ(finished(again["jobId"].get<std::string>()).status, DeliveryJobStatus::completed);
}

TEST_F(AgentExportFixture, AnExportIsRefusedWhenTheProjectChangesWhileItsSourceIsCaptured) {
    tools.addMovie("clip-a", "testsrc2", 1, true);
    tools.session().editTimelinesInPlace([](std::vector<Timeline>& timelines) {
        for (auto& timeline : timelines) {
            Track track;
            track.id = makeUuidString();
            Clip clip;
            clip.id = makeUuidString();
            clip.mediaRef = "clip-a";
            clip.durationFrames = 30;
            track.clips.push_back(clip);
            timeline.tracks.push_back(track);
        }
    });
    std::optional<ToolReply> reply;
    tools.router->dispatch("export_start", {{"mode", "xml"}, {"outputPath", (out / "Cut.xml").string()}}, "mcp", nullptr,
                           [&](ToolReply r) { reply = std::move(r); });
    ASSERT_FALSE(reply.has_value()) << "the source capture answered at once";
    tools.session().assignProjectRevision(tools.session().projectRevision + 1);  // an edit by someone else
    ASSERT_TRUE(documenttest::spinUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->isError);
    EXPECT_EQ(reply->firstText(),
              "The project changed while preparing export source information. Read the current project before exporting.");
    EXPECT_TRUE(queue->ledger.jobs.empty());

    // A report that cannot be written as JSON is refused as such; the job itself is queued.
    tools.session().editTimelinesInPlace([&](std::vector<Timeline>& timelines) {
        for (auto& timeline : timelines) timeline.name = "Cut \xff";
    });
    EXPECT_EQ(refusal("export_start", {{"mode", "xml"}, {"outputPath", (out / "Cut.xml").string()}}),
              "export_start: the export report could not be encoded.");
    EXPECT_EQ(queue->ledger.jobs.size(), 1u);
}

TEST_F(AgentExportFixture, OtherOpenProjectsFilesAreNeverDestinations) {
    const auto other = out / "Other.klproject";
    fs::create_directories(other);
    const auto otherClip = out / "shared.mp4";
    std::ofstream(otherClip) << "x";
    const auto saved = ExportDestinationGuard::openProjectDocuments();
    ExportDestinationGuard::openProjectDocuments() = [&] {
        ExportDestinationGuard::OpenProject project;
        project.displayName = "Other";
        project.fileURL = other;
        project.mediaNamed = [&](const fs::path& file) -> std::optional<std::string> {
            if (ExportDestinationGuard::sameFile(file, otherClip)) return "Shared Clip";
            return std::nullopt;
        };
        return std::vector<ExportDestinationGuard::OpenProject>{project};
    };
    EXPECT_EQ(refusal("export_start", {{"mode", "klavora"}, {"outputPath", other.string()}, {"overwrite", true}}),
              "export_start: outputPath is the open project package \"Other\", and exporting there would overwrite a "
              "project in use. Choose another path.");
    EXPECT_EQ(refusal("export_start", {{"outputPath", otherClip.string()}, {"overwrite", true}}),
              "export_start: outputPath is \"Shared Clip\", a media file of the open project \"Other\", and exporting "
              "there would overwrite that source clip. Choose another path.");
    ExportDestinationGuard::openProjectDocuments() = saved;
    EXPECT_TRUE(queue->ledger.jobs.empty());
}

TEST_F(AgentExportFixture, StatusDismissesFindingsAndCancelsByTheJobsState) {
    DeliveryCheckReport report;
    report.fps = 30;
    for (const std::string id : {"f1", "f2", "f3", "f4"}) {
        DeliveryCheckFinding finding;
        finding.id = id;
        finding.kind = DeliveryCheckFinding::Kind::black;
        finding.severity = DeliveryCheckFinding::Severity::warning;
        finding.startFrame = 30;
        finding.endFrame = 45;
        finding.detail = "Black picture";
        report.findings.push_back(finding);
    }
    const auto checked = addJob(DeliveryJobStatus::completed, DeliveryCheckState::finished(report));
    const auto unchecked = addJob(DeliveryJobStatus::completed, std::nullopt);
    const auto running = addJob(DeliveryJobStatus::completed, DeliveryCheckState::running(0.25));

    const auto listed = call("export_status", {{"action", "list"}});
    ASSERT_EQ(listed["exports"].size(), 3u);
    EXPECT_EQ(listed["exports"][0]["check"]["findingCount"], 4);
    EXPECT_EQ(listed["exports"][0]["check"]["findings"].size(), 3u);
    EXPECT_EQ(listed["exports"][0]["check"]["findings"][0]["start"], "00:00:01:00");

    EXPECT_EQ(refusal("export_status", {{"action", "list"}, {"findingIds", {"f1"}}}),
              "export_status: findingIds goes with action dismiss only.");
    EXPECT_EQ(refusal("export_status", {{"action", "dismiss"}, {"jobId", checked}, {"findingIds", nlohmann::json::array()}}),
              "export_status: findingIds is empty. Leave it out to dismiss every finding.");
    EXPECT_EQ(refusal("export_status", {{"action", "dismiss"}, {"jobId", checked}, {"findingIds", {"f2", "zz", "aa"}}}),
              "export_status: that export has no finding aa, zz. Its findings are f1, f2, f3, f4.");
    const auto dismissed = call("export_status", {{"action", "dismiss"}, {"jobId", checked}, {"findingIds", {"f2", "f2", "f4"}}});
    EXPECT_EQ(dismissed["jobId"], AgentDeliveryCommands::upperUuid(checked));
    EXPECT_EQ(dismissed["check"]["findingCount"], 2);
    EXPECT_EQ(dismissed["check"]["dismissed"], 2);
    EXPECT_EQ(refusal("export_status", {{"action", "dismiss"}, {"jobId", unchecked}}),
              "export_status: that export has no output check.");
    EXPECT_EQ(refusal("export_status", {{"action", "dismiss"}, {"jobId", running}, {"findingIds", {"f1"}}}),
              "export_status: the output check has not finished, so it has no findings yet. Dismiss without findingIds to "
              "stop it.");
    EXPECT_EQ(call("export_status", {{"action", "dismiss"}, {"jobId", running}})["check"]["status"], "canceled");
    EXPECT_EQ(refusal("export_status", {{"action", "dismiss"}, {"jobId", "00000000-0000-0000-0000-000000000000"}}),
              "export_status: no export with that jobId belongs to this project.");

    // A job that never ends holds the queue; the next one waits behind it.
    auto holdForever = [](std::shared_ptr<DeliveryService> service, std::function<void()>) { service->beginRun(); };
    DeliveryJob active;
    active.id = makeUuidString();
    active.projectID = tools.session().exportQueueProjectID();
    active.filename = "Long.mp4";
    active.outputURL = out / "Long.mp4";
    DeliveryJob waiting = active;
    waiting.id = makeUuidString();
    waiting.filename = "Next.mp4";
    waiting.outputURL = out / "Next.mp4";
    queue->enqueue(active, holdForever);
    queue->enqueue(waiting, holdForever);
    ASSERT_TRUE(documenttest::spinUntil([&] { return queue->runningService() != nullptr; }));
    auto cancel = [&](const std::string& id) { return call("export_status", {{"action", "cancel"}, {"jobId", id}}); };
    const auto removed = cancel(waiting.id);
    EXPECT_EQ(removed["status"], "removed");
    EXPECT_EQ(removed["cancellationRequested"], true);
    EXPECT_EQ(cancel(active.id)["status"], "canceling");
    EXPECT_EQ(cancel(active.id)["cancellationRequested"], true);
    const auto done = cancel(unchecked);
    EXPECT_EQ(done["status"], "completed");
    EXPECT_EQ(done["cancellationRequested"], false);
}

}  // namespace
}  // namespace klavora::editor
