#include "KlavoraEditor/engine/delivery/DeliveryFileStem.h"
#include "KlavoraEditor/engine/delivery/DeliveryProjectCopy.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/delivery/tests/MainQueue.h"

#include "KlavoraEditor/persistence/package/LoadedProjectPackage.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

using deliverytest::MainQueue;

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

struct DeliveryQueueFixture : ::testing::Test {
    testsupport::TempDir dir;
    MainQueue main;
    std::shared_ptr<DeliveryQueue> queue = DeliveryQueue::create(main.poster());

    DeliveryQueue::Submission job(const fs::path& output, std::vector<std::string>* ran, bool commits = true) {
        DeliveryQueue::Submission submission;
        submission.projectID = "P";
        submission.outputURL = output;
        submission.work = [ran, commits, name = output.filename().string()](std::shared_ptr<DeliveryService> service,
                                                                            std::function<void()> finished) {
            if (ran) ran->push_back(name);
            if (commits) service->markOutputCommitted();
            finished();
        };
        return submission;
    }
    DeliveryJobStatus statusOf(const std::string& id) { return queue->ledger.job(id)->status; }
};

TEST_F(DeliveryQueueFixture, RunsJobsOneAtATimeInSubmissionOrder) {
    std::vector<std::string> ran;
    const auto first = queue->submit(job(dir / "a.mov", &ran));
    const auto second = queue->submit(job(dir / "b.mov", &ran, false));
    const auto third = queue->submit(job(dir / "c.mov", &ran));
    EXPECT_TRUE(first.started);
    EXPECT_EQ(first.queuePosition, 0);
    EXPECT_FALSE(second.started);
    EXPECT_EQ(second.queuePosition, 1);
    EXPECT_EQ(third.queuePosition, 2);
    EXPECT_EQ(statusOf(first.jobID), DeliveryJobStatus::preparing);

    ASSERT_TRUE(main.pumpUntil([&] { return !queue->ledger.hasUnfinishedJob(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"a.mov", "b.mov", "c.mov"}));
    EXPECT_EQ(statusOf(first.jobID), DeliveryJobStatus::completed);
    // A run that wrote nothing fails, and does not hold up the job behind it.
    EXPECT_EQ(statusOf(second.jobID), DeliveryJobStatus::failed);
    EXPECT_EQ(queue->ledger.job(second.jobID)->error, std::optional<std::string>("The delivery finished with nothing written."));
    EXPECT_EQ(statusOf(third.jobID), DeliveryJobStatus::completed);
    EXPECT_TRUE(queue->operations.empty());
}

TEST_F(DeliveryQueueFixture, CancellingAWaitingJobSkipsIt) {
    std::vector<std::string> ran;
    queue->submit(job(dir / "a.mov", &ran));
    const auto second = queue->submit(job(dir / "b.mov", &ran));
    queue->cancel(second.jobID);
    EXPECT_EQ(statusOf(second.jobID), DeliveryJobStatus::canceled);
    ASSERT_TRUE(main.pumpUntil([&] { return !queue->ledger.hasUnfinishedJob(); }));
    EXPECT_EQ(ran, std::vector<std::string>{"a.mov"});
}

TEST_F(DeliveryQueueFixture, CancellingARunningJobStopsItUnlessItsOutputIsCommitted) {
    for (const bool commits : {false, true}) {
        std::function<void()> finish;
        std::shared_ptr<DeliveryService> running;
        auto submission = job(dir / (commits ? "kept.mov" : "stopped.mov"), nullptr);
        submission.work = [&](std::shared_ptr<DeliveryService> service, std::function<void()> finished) {
            running = service;
            finish = std::move(finished);
        };
        const auto receipt = queue->submit(std::move(submission));
        ASSERT_TRUE(main.pumpUntil([&] { return finish != nullptr; }));
        queue->cancel(receipt.jobID);
        EXPECT_EQ(statusOf(receipt.jobID), DeliveryJobStatus::canceling);
        EXPECT_TRUE(running->cancellation.isCancelled());
        if (commits) running->markOutputCommitted();
        finish();
        EXPECT_EQ(statusOf(receipt.jobID), commits ? DeliveryJobStatus::completed : DeliveryJobStatus::canceled);
    }
}

TEST_F(DeliveryQueueFixture, RefusesBusyDestinationsAFullQueueAndDraining) {
    fs::create_directories(dir / "Out");
    fs::create_symlink(dir / "Out", dir / "link");
    const auto running = queue->submit(job(dir / "Out" / "Film.mov", nullptr));
    EXPECT_EQ(messageOf([&] { queue->submit(job(dir / "link" / "Film.mov", nullptr)); }),
              "Film.mov already has an export waiting or running.");
    // Names that differ in case are other files on this file system.
    queue->submit(job(dir / "Out" / "FILM.MOV", nullptr));
    for (int i = 2; i < DeliveryQueue::kQueueLimit; ++i) queue->submit(job(dir / (std::to_string(i) + ".mov"), nullptr));
    EXPECT_EQ(messageOf([&] { queue->submit(job(dir / "17.mov", nullptr)); }),
              "The export queue already holds 16 waiting or running jobs. Let some finish, or cancel them, before "
              "queueing more.");
    EXPECT_EQ(queue->ledger.jobs.size(), 16u);

    // Finished jobs neither count nor block their destination.
    ASSERT_TRUE(main.pumpUntil([&] { return !queue->ledger.hasUnfinishedJob(); }));
    EXPECT_EQ(statusOf(running.jobID), DeliveryJobStatus::completed);
    EXPECT_NO_THROW(queue->submit(job(dir / "Out" / "Film.mov", nullptr)));

    queue->isDraining = true;
    EXPECT_EQ(messageOf([&] { queue->submit(job(dir / "late.mov", nullptr)); }),
              "The editor is shutting down, so no further delivery can start.");
}

TEST(DeliveryJobValues, StatusTextsAndTransitions) {
    using S = DeliveryJobStatus;
    using E = DeliveryJobEvent;
    EXPECT_EQ(deliveryJobStatus("rendering"), S::exporting);
    EXPECT_EQ(deliveryJobStatus("queued"), S::waiting);
    for (const char* text : {"exporting", "waiting", "Queued", ""}) EXPECT_EQ(deliveryJobStatus(text), std::nullopt) << text;
    EXPECT_EQ(rawValue(S::exporting), "rendering");

    struct Case {
        S from;
        E event;
        std::optional<S> to;
    };
    const Case cases[] = {
        {S::waiting, E::cancel, S::canceled},      {S::waiting, E::exportFrames, std::nullopt},
        {S::canceling, E::cancel, S::canceling},   {S::canceling, E::fail, S::canceled},
        {S::canceling, E::complete, S::completed}, {S::canceling, E::exportFrames, std::nullopt},
        {S::preparing, E::prepare, std::nullopt},  {S::preparing, E::exportFrames, S::exporting},
        {S::completed, E::cancel, std::nullopt},   {S::failed, E::complete, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(next(c.from, c.event), c.to) << rawValue(c.from);
}

TEST(DeliveryJobValues, DestinationKeysFollowExistingFoldersOnly) {
    testsupport::TempDir dir;
    fs::create_directories(dir.path() / "Real");
    fs::create_symlink(dir.path() / "Real", dir.path() / "alias");
    const auto real = destinationKey(dir.path() / "Real" / "New" / "Film.mov");
    EXPECT_EQ(destinationKey(dir.path() / "alias" / "New" / "Film.mov"), real);
    EXPECT_EQ(destinationKey(dir.path() / "Real" / "." / "New" / "Film.mov"), real);
    EXPECT_NE(destinationKey(dir.path() / "Real" / "New" / "film.mov"), real);  // the file system tells case apart
    EXPECT_NE(destinationKey(dir.path() / "Real" / "Film.mov"), real);
    EXPECT_EQ(real.substr(real.size() - 13), "/New/Film.mov");
    EXPECT_EQ(destinationKey("/"), "/");
}

TEST(DeliveryFileStem, TrimsAndReplacesSeparators) {
    struct Case {
        std::string name, fallback, stem;
    };
    const Case cases[] = {
        {"  Cut: A/B \n", "x", "Cut- A-B"},
        {" \n\t", " Fallback ", "Fallback"},
        {"", "a:b", "a-b"},
        {"", "  ", "Untitled"},
        {"/", "x", "-"},
    };
    for (const auto& c : cases) EXPECT_EQ(deliveryFileStem(c.name, c.fallback), c.stem) << c.name;
}

struct GuardFixture : ::testing::Test {
    testsupport::TempDir dir;
    void TearDown() override {
        ExportDestinationGuard::isOpening() = [](const fs::path&) { return false; };
        ExportDestinationGuard::openProjectDocuments() = [] { return std::vector<ExportDestinationGuard::OpenProject>{}; };
    }
};

TEST_F(GuardFixture, RefusesOpenProjectsTheirMediaAndOpeningOnes) {
    const auto check = [](const fs::path& destination) {
        return messageOf([&] { ExportDestinationGuard::check(destination); });
    };
    EXPECT_EQ(check(dir.path() / "Anything.klproject"), "");

    const fs::path film = dir.path() / "Film.klproject";
    fs::create_directories(film);
    fs::create_symlink(film, dir.path() / "alias.klproject");
    const fs::path clip = dir.path() / "clip.mov";
    std::ofstream(clip) << "media";
    ExportDestinationGuard::openProjectDocuments() = [&] {
        ExportDestinationGuard::OpenProject saved{"Film", film, nullptr};
        ExportDestinationGuard::OpenProject unsaved{"Untitled Project", std::nullopt,
                                                    [&](const fs::path& path) -> std::optional<std::string> {
                                                        if (ExportDestinationGuard::sameFile(path, clip)) return "Interview";
                                                        return std::nullopt;
                                                    }};
        return std::vector{saved, unsaved};
    };
    const std::string openMessage =
        "The export destination is now the open project \"Film\". Close that project, or export somewhere else.";
    EXPECT_EQ(check(dir.path() / "FILM.klproject"), openMessage);
    EXPECT_EQ(check(dir.path() / "alias.klproject"), openMessage);
    EXPECT_EQ(check(clip), "The export destination is now \"Interview\", a media file of the open project \"Untitled "
                           "Project\". Export somewhere else.");
    EXPECT_EQ(check(dir.path() / "Other.klproject"), "");

    ExportDestinationGuard::isOpening() = [](const fs::path&) { return true; };
    EXPECT_EQ(check(film), "The export destination is opening as a project right now. Let it finish opening, then "
                           "export somewhere else.");
}

struct ProjectCopyFixture : DeliveryQueueFixture {
    DeliveryProjectCopy copy() {
        DeliveryProjectCopy copy;
        copy.project.klavoraFormat = 4;
        copy.project.timelines = {packagetest::sampleTimeline("T1", 1)};
        copy.project.activeTimelineId = "T1";
        copy.generationLog = {{"version", 1}, {"entries", nlohmann::json::array()}};
        fs::create_directories(dir.path() / "Footage");
        std::ofstream(dir.path() / "Footage" / "shot.mov") << "external";
        copy.library = {{"version", 2},
                        {"entries", nlohmann::json::array({{{"id", "3f9a2c71-0000"},
                                                            {"name", "Shot"},
                                                            {"type", "video"},
                                                            {"source",
                                                             {{"external",
                                                               {{"absolutePath", (dir.path() / "Footage" / "shot.mov").string()}}}}}}})},
                        {"folders", nlohmann::json::array()}};
        copy.destination = dir.path() / "Copy.klproject";
        return copy;
    }
    DeliverySubmission queueCopy(const DeliveryProjectCopy& copy) {
        DeliveryJob job;
        job.id = "JOB-" + copy.destination.filename().string();
        job.projectID = "P";
        job.filename = copy.destination.filename().string();
        job.outputURL = copy.destination;
        return queue->enqueue(job, copy.work(queue, job.id));
    }
    const DeliveryJob& settled(const DeliverySubmission& receipt) {
        EXPECT_TRUE(main.pumpUntil([&] { return !isActive(statusOf(receipt.jobID)); }));
        return *queue->ledger.job(receipt.jobID);
    }
};

TEST_F(ProjectCopyFixture, WritesAPackageThatOpens) {
    bool verified = false;
    auto request = copy();
    request.verify = [&] { verified = true; };
    const auto& job = settled(queueCopy(request));
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
    EXPECT_TRUE(verified);
    ASSERT_TRUE(job.klavoraReport);
    EXPECT_EQ(job.klavoraReport->collected, std::vector<std::string>{"3f9a2c71-0000"});
    EXPECT_DOUBLE_EQ(job.progress, 1.0);

    const auto opened = ProjectPackageStore::read(request.destination);
    EXPECT_EQ(opened.projectFile.timelines.size(), 1u);
    ASSERT_TRUE(opened.manifest);
    EXPECT_EQ((*opened.manifest)["entries"][0]["source"]["project"]["relativePath"], "media/import-3f9a2c71.mov");
}

TEST_F(ProjectCopyFixture, RefusalsBeforePublishingLeaveNothingBehind) {
    struct Case {
        std::string name;
        std::function<void(DeliveryProjectCopy&)> setUp;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"guard",
         [](DeliveryProjectCopy& c) {
             c.destinationCheck = [] { throw ExportDestinationGuard::DestinationBecameOpenProject("Film"); };
         },
         "The export destination is now the open project \"Film\". Close that project, or export somewhere else."},
        {"verify",
         [](DeliveryProjectCopy& c) { c.verify = [] { throw std::runtime_error("Sources changed."); }; },
         "Sources changed."},
        {"exists",
         [](DeliveryProjectCopy& c) { fs::create_directories(c.destination); },
         "Something already exists at the delivery destination."},
    };
    for (const auto& c : cases) {
        auto request = copy();
        request.destination = dir.path() / (c.name + ".klproject");
        c.setUp(request);
        const bool existed = fs::exists(request.destination);
        const auto& job = settled(queueCopy(request));
        EXPECT_EQ(job.status, DeliveryJobStatus::failed) << c.name;
        EXPECT_EQ(job.error.value_or(""), c.message) << c.name;
        EXPECT_EQ(fs::exists(request.destination / "project.json"), false) << c.name;
        EXPECT_EQ(fs::exists(request.destination), existed) << c.name;
    }
}

}  // namespace
}  // namespace klavora::editor
