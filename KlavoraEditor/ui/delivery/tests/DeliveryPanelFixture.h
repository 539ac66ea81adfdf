#pragma once
// An export panel over a real session: the two-clip timeline of the export tests with its media in
// the library, a queue and a main thread the test pumps, and the FFmpeg backend.

#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceModel.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>

namespace klavora::editor::deliveryuitest {

namespace fs = std::filesystem;

struct DeliveryPanelFixture : ::testing::Test {
    testsupport::TempDir dir;
    exporttest::MainQueue main;
    std::shared_ptr<DeliveryQueue> queue = DeliveryQueue::create(main.poster());
    test_support::SessionFixture f;
    std::unique_ptr<exporttest::TwoClipTimeline> media;
    fs::path out;

    void SetUp() override {
        out = dir / "out";
        fs::create_directories(out);
        media = std::make_unique<exporttest::TwoClipTimeline>(dir.path());
        EditorSession& s = *f.session;
        nlohmann::json manifest = *s.mediaManifest;
        manifest["entries"] = exporttest::libraryEntries(media->resolver);
        s.assignMediaManifest(manifest);
        s.assignTimelines({media->timeline});
        s.assignActiveTimelineId(media->timeline.id);
        s.showExportDialog.set(true);
        f.defaults->setValue("export.lastDirectory", out.string());
    }

    // The queue's work and the output checks post to `main` from their own threads: let them end first.
    void TearDown() override {
        EXPECT_TRUE(pumpUntil([&] { return !queue->ledger.hasUnfinishedJob() && queue->checkLane->isIdle(); }));
    }

    DeliveryWorkspaceEnvironment environment() {
        DeliveryWorkspaceEnvironment environment;
        environment.queue = queue;
        environment.post = main.poster();
        environment.backend = exporttest::ffmpegBackend(dir / "derived");
        environment.defaults = f.defaults;
        environment.home = dir.path();
        environment.openProjectMedia = [] { return std::vector<std::function<bool(const fs::path&)>>{}; };
        return environment;
    }

    // Runs the session's and the queue's main-thread work until `done` holds.
    bool pumpUntil(const std::function<bool()>& done) {
        return main.pumpUntil([&] {
            f.clock.advance(0.01);
            return done();
        });
    }

    const DeliveryJob* onlyJob(const DeliveryWorkspaceModel& model, std::size_t index = 0) {
        const auto jobs = model.projectJobs();
        if (jobs.size() <= index) return nullptr;
        return queue->ledger.job(jobs[index].id);
    }
};

}  // namespace klavora::editor::deliveryuitest
