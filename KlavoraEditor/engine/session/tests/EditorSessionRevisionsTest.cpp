#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/persistence/package/LoadedProjectPackage.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/store/EditPreviewStore.h"
#include "KlavoraEditor/persistence/store/memory/MemoryPreviewRenderer.h"
#include "KlavoraEditor/persistence/store/PreviewSession.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"
#include "KlavoraEditor/persistence/store/RevisionSession.h"
#include "KlavoraEditor/persistence/document/SettingsConflictSession.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTrack;
using test_support::messageOf;
using test_support::Outcome;

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

nlohmann::json entry(const std::string& id, nlohmann::json source) {
    return {{"id", id}, {"name", id}, {"type", "video"}, {"source", std::move(source)}};
}

struct RevisionFixture : ::testing::Test {
    testsupport::TempDir dir;
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    std::filesystem::path package;
    std::filesystem::path external;

    void SetUp() override {
        package = dir.path() / "Film.klproject";
        std::filesystem::create_directories(package / "media");
        external = dir.path() / "outside.mov";
        writeFile(external, "outside");
        writeFile(package / "media" / "inside.mov", "inside");
        s.setProjectURL(package);

        Timeline one;
        one.id = "T1";
        one.tracks = {makeTrack("v", {makeClip("a", 0, 30)})};
        one.tracks[0].clips[0].mediaRef = "in";
        Timeline two = one;
        two.id = "T2";
        two.name = "Second";
        two.tracks[0].clips[0].id = "b";
        s.assignTimelines({one, two});
        s.assignActiveTimelineId("T1");
        s.openTimelineIds = {"T1", "T2"};
        s.mediaManifest = nlohmann::json{
            {"version", 2},
            {"entries", nlohmann::json::array({entry("in", {{"project", {{"relativePath", "media/inside.mov"}}}}),
                                               entry("out", {{"external", {{"absolutePath", external.string()}}}})})},
            {"folders", nlohmann::json::array()}};
        s.generationLog = nlohmann::json{{"version", 1}, {"entries", nlohmann::json::array()}};
    }

    template <class R>
    void await(Outcome<R>& outcome) {
        ASSERT_TRUE(f.clock.pumpUntil([&] { return outcome.done; }));
    }

    EditSourceSnapshot capture() {
        Outcome<EditSourceSnapshot> outcome;
        s.captureEditSourceSnapshot(outcome.capture());
        await(outcome);
        if (outcome.error) ADD_FAILURE() << messageOf(outcome.error);
        return outcome.result.value_or(EditSourceSnapshot{});
    }
};

TEST_F(RevisionFixture, SnapshotPinsEverySourceAndStampsIt) {
    s.shotCatalog = nlohmann::json{{"version", 1}, {"shots", nlohmann::json::array()}, {"sources", nlohmann::json::object()}};
    std::filesystem::remove(external);  // resolvable but gone: recorded as missing
    auto snapshot = capture();
    EXPECT_NO_THROW(snapshot.canonicalData());
    EXPECT_EQ(snapshot.project["klavoraFormat"], 4);
    EXPECT_FALSE(snapshot.project.contains("activeTimelineId"));
    EXPECT_FALSE(snapshot.project.contains("openTimelineIds"));
    EXPECT_EQ(snapshot.timelineIds(), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(snapshot.library["entries"][0]["source"]["external"]["absolutePath"],
              (package / "media" / "inside.mov").string());
    EXPECT_EQ(snapshot.mediaStamps.at("in").kind, SourceStamp::Kind::regular);
    EXPECT_EQ(snapshot.mediaStamps.at("in").size, 6);
    EXPECT_EQ(snapshot.mediaStamps.at("out").kind, SourceStamp::Kind::missing);
    EXPECT_FALSE(snapshot.shotCatalog);  // no shots and no sources
    EXPECT_TRUE(snapshot.lookStamps.empty());
    EXPECT_EQ(capture().generationLog, snapshot.generationLog);
}

TEST_F(RevisionFixture, SnapshotStampsLookFilesAndRefusesWhatCannotBeCaptured) {
    const auto lut = dir.path() / "grade.cube";
    writeFile(lut, "LUT");
    s.editTimelinesInPlace([&](std::vector<Timeline>& all) {
        Effect effect;
        effect.id = "fx";
        effect.type = "grade.lut";
        effect.params["path"].string = lut.string();
        all[1].tracks[0].clips[0].effects = std::vector<Effect>{effect};
    });
    auto snapshot = capture();
    ASSERT_EQ(snapshot.lookStamps.size(), 1u);
    EXPECT_EQ(snapshot.lookStamps.at(lut.string()).kind, SourceStamp::Kind::regular);

    s.mediaManifest->at("entries").push_back(entry("bad", {{"project", {{"relativePath", "../escape.mov"}}}}));
    Outcome<EditSourceSnapshot> outcome;
    s.captureEditSourceSnapshot(outcome.capture());
    await(outcome);
    EXPECT_EQ(messageOf(outcome.error), "A source has no valid location. Relink it before capturing a revision.");

    s.shotCatalogLoadError = "unreadable";
    EXPECT_THROW(s.captureEditSourceSnapshot(outcome.capture()), RevisionIssue);
    EXPECT_THROW(s.previewSession()->snapshotCapture(), RevisionIssue);
}

TEST_F(RevisionFixture, EditableCopyOpensOneTimelineAndRefusesChangedSources) {
    auto snapshot = capture();
    auto copy = EditorSession::editableCopyDocument(snapshot, "T2");
    EXPECT_EQ(copy.project.timelines.size(), 2u);
    EXPECT_EQ(copy.project.activeTimelineId, std::optional<std::string>("T2"));
    EXPECT_EQ(copy.project.openTimelineIds, std::optional<std::vector<std::string>>({"T2"}));
    EXPECT_EQ(copy.generationLog["version"], 1);

    try {
        EditorSession::editableCopyDocument(snapshot, "T9");
        ADD_FAILURE();
    } catch (const RevisionIssue& issue) {
        EXPECT_EQ(issue.message(), "The saved timeline is unavailable.");
    }
    EXPECT_NO_THROW(EditorSession::verifySourcesAfterCollecting(nullptr, snapshot));
    try {
        EditorSession::verifySourcesAfterCollecting([&] { writeFile(external, "replaced media"); }, snapshot);
        ADD_FAILURE();
    } catch (const RevisionIssue& issue) {
        EXPECT_EQ(issue.message(), "Source files changed while collecting this revision. The copy was not published.");
    }
    try {
        EditorSession::editableCopyDocument(snapshot, "T1");
        ADD_FAILURE();
    } catch (const RevisionIssue& issue) {
        EXPECT_EQ(issue.message(), "Some source files changed since this snapshot. Restore the original media before "
                                   "making an exact editable copy.");
    }
}

TEST_F(RevisionFixture, ArchiveNeedsAProjectIdentity) {
    testsupport::EnvGuard env;
    env.set("XDG_DATA_HOME", (dir.path() / "support").string());
    const std::string before = s.revisionCatalogRequestID;
    try {
        s.revisionArchiveURL();
        ADD_FAILURE();
    } catch (const RevisionIssue& issue) {
        EXPECT_EQ(issue.message(), "Save and open the project before using its revision library.");
    }
    EXPECT_THROW(s.reloadRevisionCatalog(nullptr), RevisionIssue);
    EXPECT_EQ(s.revisionCatalogRequestID, before);

    s.projectIdForURL = [](const std::filesystem::path&) { return std::optional<std::string>("PROJECT-1"); };
    const auto url = s.revisionArchiveURL();
    EXPECT_EQ(url.parent_path(), dir.path() / "support" / "KlavoraEditor" / "revisions-v1");
    EXPECT_EQ(url.filename().string().size(), 64u + 5u);
    s.revisionArchiveURLOverride = dir.path() / "bench.json";
    EXPECT_EQ(s.revisionArchiveURL(), dir.path() / "bench.json");
}

TEST_F(RevisionFixture, LoadsAndChangesAdoptOnlyCurrentAnswers) {
    s.revisionArchiveURLOverride = dir.path() / "library.json";
    auto snapshot = capture();

    // A load started before a change is never adopted, whichever finishes first.
    Outcome<RevisionCatalog> early;
    s.reloadRevisionCatalog(early.capture());
    Outcome<RevisionCatalog> saved;
    s.applyRevisionChange(ProjectRevisionArchive::Save{"Cut one", "T1", snapshot}, 0, saved.capture());
    await(early);
    await(saved);
    ASSERT_FALSE(saved.error) << messageOf(saved.error);
    ASSERT_TRUE(s.revisionCatalog());
    EXPECT_EQ(s.revisionCatalog()->revision, saved.result->revision);
    EXPECT_EQ(s.revisionCatalog()->records.size(), 1u);

    // A stale expected revision is refused and changes nothing.
    Outcome<RevisionCatalog> stale;
    s.applyRevisionChange(ProjectRevisionArchive::Rename{saved.result->records[0].id, "Other"}, 0, stale.capture());
    await(stale);
    EXPECT_EQ(messageOf(stale.error), "The revision library changed. Reload it before trying again.");
    EXPECT_EQ(s.revisionCatalog()->records[0].name, "Cut one");

    // An answer older than the held catalogue is returned but not adopted.
    RevisionCatalog newer = *s.revisionCatalog();
    newer.revision = 100;
    s.revisionCatalog.set(newer);
    Outcome<RevisionCatalog> renamed;
    s.applyRevisionChange(ProjectRevisionArchive::Rename{saved.result->records[0].id, "Renamed"},
                          saved.result->revision, renamed.capture());
    await(renamed);
    ASSERT_FALSE(renamed.error) << messageOf(renamed.error);
    EXPECT_EQ(renamed.result->records[0].name, "Renamed");
    EXPECT_EQ(s.revisionCatalog()->revision, 100);

    // Switching the archive while a load runs: returned, not stored.
    Outcome<RevisionCatalog> switched;
    s.reloadRevisionCatalog(switched.capture());
    s.revisionArchiveURLOverride = dir.path() / "elsewhere.json";
    await(switched);
    EXPECT_TRUE(switched.result);
    EXPECT_EQ(s.revisionCatalog()->revision, 100);

    // A current load is adopted.
    s.revisionArchiveURLOverride = dir.path() / "library.json";
    bool reloaded = false;
    s.revisionSession().reloadRevisionCatalog([&](std::exception_ptr error) {
        EXPECT_FALSE(error);
        reloaded = true;
    });
    ASSERT_TRUE(f.clock.pumpUntil([&] { return reloaded; }));
    EXPECT_EQ(s.revisionCatalog()->records[0].name, "Renamed");
}

TEST_F(RevisionFixture, ExportCaptureCarriesLabelsOrTheFailure) {
    auto captureExport = [&] {
        std::optional<EditorSession::ExportSourceCapture> result;
        s.captureExportSource("T1", {{"codec", "h264"}}, [&](EditorSession::ExportSourceCapture capture) {
            result = std::move(capture);
        });
        EXPECT_TRUE(f.clock.pumpUntil([&] { return result.has_value(); }));
        return result.value_or(EditorSession::ExportSourceCapture{});
    };
    auto unsaved = captureExport();  // no project id
    EXPECT_TRUE(unsaved.snapshot);
    EXPECT_FALSE(unsaved.revisionCatalogLoaded);
    EXPECT_TRUE(unsaved.revisions.empty());
    EXPECT_EQ(unsaved.settings.at("codec"), "h264");

    s.revisionArchiveURLOverride = dir.path() / "library.json";
    Outcome<RevisionCatalog> saved;
    s.applyRevisionChange(ProjectRevisionArchive::Save{"Approved cut", "T1", *unsaved.snapshot}, 0, saved.capture());
    await(saved);
    auto labelled = captureExport();
    EXPECT_TRUE(labelled.revisionCatalogLoaded);
    ASSERT_EQ(labelled.revisions.size(), 1u);
    EXPECT_EQ(labelled.revisions[0].name, "Approved cut");
    ASSERT_TRUE(s.exportRevisionLabels);
    EXPECT_EQ(s.exportRevisionLabels->labels.size(), 1u);

    s.shotCatalogLoadError = "unreadable";
    auto failed = captureExport();
    EXPECT_FALSE(failed.snapshot);
    EXPECT_EQ(failed.captureError,
              std::optional<std::string>("Restore the unreadable shot notes before capturing an editable source snapshot."));
}

TEST_F(RevisionFixture, SheetsSeeTheSessionThroughItsViews) {
    auto preview = s.previewSession();
    EXPECT_EQ(preview->activeTimelineId(), "T1");
    EXPECT_EQ(preview->activeTimeline()->id, "T1");
    EXPECT_EQ(preview->timelines().size(), 2u);
    EXPECT_EQ(preview->snapshotCapture()().timelineIds().size(), 2u);
    std::weak_ptr<PreviewSession> weak = preview;
    preview.reset();
    EXPECT_FALSE(weak.expired());  // held by the session

    bool refused = false;
    s.revisionSession().queueEditableCopy(EditSourceSnapshot{}, "T1", dir.path() / "Copy.KLPROJECT",
                                          [&](std::exception_ptr error) {
                                              EXPECT_EQ(messageOf(error), "Choose a new .klproject destination.");
                                              refused = true;
                                          });
    EXPECT_TRUE(refused);
}

struct EditableCopyFixture : RevisionFixture {
    void SetUp() override {
        RevisionFixture::SetUp();
        auto scheduler = s.scheduler;
        s.deliveryQueue = DeliveryQueue::create([scheduler](std::function<void()> work) { scheduler(0, std::move(work)); });
    }
    void TearDown() override {
        ExportDestinationGuard::openProjectDocuments() = [] { return std::vector<ExportDestinationGuard::OpenProject>{}; };
    }
    // Queues the copy and waits until its job has finished.
    const DeliveryJob* queueAndFinish(const EditSourceSnapshot& snapshot, const std::filesystem::path& destination,
                                      std::function<void()> check = nullptr) {
        Outcome<DeliverySubmission> outcome;
        s.submitEditableCopy(snapshot, "T2", destination, true, std::move(check), outcome.capture());
        await(outcome);
        if (!outcome.result) {
            ADD_FAILURE() << messageOf(outcome.error);
            return nullptr;
        }
        EXPECT_TRUE(f.clock.pumpUntil([&] { return !s.deliveryQueue->ledger.hasUnfinishedJob(); }));
        return s.deliveryQueue->ledger.job(outcome.result->jobID);
    }
};

TEST_F(EditableCopyFixture, QueuedCopyWritesAPackageThatOpensOnItsTimeline) {
    const auto destination = dir.path() / "Copies" / "Film copy.klproject";
    const DeliveryJob* job = queueAndFinish(capture(), destination);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->status, DeliveryJobStatus::completed) << job->error.value_or("");
    EXPECT_EQ(job->filename, "Film copy.klproject");
    EXPECT_EQ(job->source, DeliveryJobOrigin::agent);
    EXPECT_FALSE(job->rendersFrames);
    ASSERT_TRUE(job->klavoraReport);
    EXPECT_EQ(job->klavoraReport->collected.size(), 2u);

    const auto opened = ProjectPackageStore::read(destination);
    EXPECT_EQ(opened.projectFile.timelines.size(), 2u);
    EXPECT_EQ(opened.projectFile.activeTimelineId, std::optional<std::string>("T2"));
    ASSERT_TRUE(opened.manifest);
    EXPECT_EQ((*opened.manifest)["entries"].size(), 2u);
}

TEST_F(EditableCopyFixture, RefusalsReachTheCallerOrFailTheJobUnpublished) {
    auto snapshot = capture();
    // A destination that became an open project is refused just before publishing.
    const auto taken = dir.path() / "Taken.klproject";
    ExportDestinationGuard::openProjectDocuments() = [taken] {
        return std::vector<ExportDestinationGuard::OpenProject>{{"Taken", taken, nullptr}};
    };
    const DeliveryJob* job = queueAndFinish(snapshot, taken, [taken] { ExportDestinationGuard::check(taken); });
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, DeliveryJobStatus::failed);
    EXPECT_EQ(job->error.value_or(""),
              "The export destination is now the open project \"Taken\". Close that project, or export somewhere else.");
    EXPECT_FALSE(std::filesystem::exists(taken));

    // Sources that change while the copy collects its media stop it unpublished.
    const auto late = dir.path() / "Late.klproject";
    job = queueAndFinish(snapshot, late, [this] { writeFile(external, "changed meanwhile"); });
    ASSERT_TRUE(job);
    EXPECT_EQ(job->error.value_or(""), "Source files changed while collecting this revision. The copy was not published.");
    EXPECT_FALSE(std::filesystem::exists(late));

    // Refusals before queueing reach the caller; nothing is recorded.
    const auto jobs = s.deliveryQueue->ledger.jobs.size();
    EXPECT_THROW(s.submitEditableCopy(snapshot, "T2", "relative.klproject", false, nullptr, nullptr), RevisionIssue);
    Outcome<DeliverySubmission> changed;
    s.submitEditableCopy(snapshot, "T2", dir.path() / "Changed.klproject", false, nullptr, changed.capture());
    await(changed);
    EXPECT_EQ(messageOf(changed.error), "Some source files changed since this snapshot. Restore the original media before "
                                        "making an exact editable copy.");
    s.deliveryQueue->isDraining = true;
    writeFile(external, "outside");
    snapshot = capture();
    Outcome<DeliverySubmission> draining;
    s.submitEditableCopy(snapshot, "T2", dir.path() / "Drain.klproject", false, nullptr, draining.capture());
    await(draining);
    EXPECT_EQ(messageOf(draining.error), "The editor is shutting down, so no further delivery can start.");
    EXPECT_EQ(s.deliveryQueue->ledger.jobs.size(), jobs);
}

TEST_F(RevisionFixture, EditPreviewsRenderAndGoStaleOverTheSession) {
    auto renderer = std::make_shared<MemoryPreviewRenderer>();
    std::vector<MainThreadEnvironment::Task> mainQueue;
    EditPreviewStore::Dependencies deps;
    deps.renderer = renderer;
    deps.environment.runInBackground = [](MainThreadEnvironment::Task task) { task(); };
    deps.environment.runOnMain = [&](MainThreadEnvironment::Task task) { mainQueue.push_back(std::move(task)); };
    deps.environment.runOnMainAfter = [](std::chrono::milliseconds, MainThreadEnvironment::Task) {};
    auto store = EditPreviewStore::create(dir.path() / "previews", deps);
    auto drain = [&] {
        while (!mainQueue.empty()) {
            auto task = std::move(mainQueue.front());
            mainQueue.erase(mainQueue.begin());
            task();
        }
    };
    const std::vector<nlohmann::json> actions{{{"action", "trim"}}};
    try {
        store->start(s.previewSession(), actions, 0, 20);
        ADD_FAILURE();
    } catch (const ToolRefusal& refusal) {
        EXPECT_EQ(refusal.message(), "Edit recipes are not available in this editor.");
    }

    s.editRecipePlanner = [](const Timeline& active, const std::vector<nlohmann::json>& planned) {
        EditRecipePlan plan;
        plan.timeline = active;
        plan.timeline.tracks[0].clips[0].durationFrames = 20;
        plan.timelines = {plan.timeline};
        plan.actions = planned;
        return plan;
    };
    auto entry = store->start(s.previewSession(), actions, 0, 20);
    drain();
    renderer->finish({{}, {}, {}});
    renderer->finish({{}, {}, {}});
    drain();
    ASSERT_EQ(entry->state(), EditPreviewEntry::State::ready);
    EXPECT_EQ(store->planForApply(entry->id, *s.previewSession(), actions).timeline.tracks[0].clips[0].durationFrames, 20);

    s.editTimelinesInPlace([](std::vector<Timeline>& all) { all[0].tracks[0].clips[0].startFrame = 2; });
    EXPECT_FALSE(EditPreviewStore::isCurrent(*s.previewSession(), *entry));
}

TEST_F(RevisionFixture, CanvasDecisionRunsTheHeldImportOnItsTimeline) {
    auto& sheet = s.settingsConflictSession();
    auto expectFailure = [&](const std::string& id, bool useClip, const std::string& message) {
        try {
            sheet.resolveSettingsMismatch(id, useClip);
            ADD_FAILURE() << "no failure for " << message;
        } catch (const CanvasMismatchFailure& failure) {
            EXPECT_EQ(std::string(failure.what()), message);
        }
    };
    int continued = 0;
    s.setPendingSettingsMismatch(CanvasMismatch{"m0", 0, 1080, 1920, std::string("T1")});  // no such frame rate
    s.pendingSettingsContinuation = [&] { ++continued; };
    expectFailure("other", false, "This import request changed. Review the current clip settings before continuing.");
    expectFailure("m0", true,
                  "These clip settings cannot be applied safely to this project. Keep the project settings to add the clip.");
    EXPECT_TRUE(sheet.pendingSettingsMismatch());

    s.setPendingSettingsMismatch(CanvasMismatch{"m1", 60, 1080, 1920, std::string("T1")});
    sheet.resolveSettingsMismatch("m1", true);
    EXPECT_EQ(s.activeTimeline().fps, 60);
    EXPECT_EQ(s.activeTimeline().width, 1080);
    EXPECT_EQ(s.activeTimeline().height, 1920);
    EXPECT_EQ(f.undo->undoActionName(), "Edit Project Settings");
    EXPECT_EQ(continued, 1);
    EXPECT_FALSE(sheet.pendingSettingsMismatch());

    s.setPendingSettingsMismatch(CanvasMismatch{"m2", 25, 1280, 720, std::string("T2")});
    s.pendingSettingsContinuation = [&] { ++continued; };
    expectFailure("m2", false,
                  "The timeline changed while this import was waiting. Add the clip again on its intended timeline.");
    EXPECT_FALSE(s.pendingSettingsContinuation);
    EXPECT_FALSE(sheet.pendingSettingsMismatch());
    EXPECT_EQ(continued, 1);
}

} // namespace
} // namespace klavora::editor
