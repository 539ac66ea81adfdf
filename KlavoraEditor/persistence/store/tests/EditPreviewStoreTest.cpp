#include "KlavoraEditor/persistence/store/EditPreviewStore.h"
#include "KlavoraEditor/persistence/store/memory/MemoryPreviewRenderer.h"
#include "KlavoraEditor/persistence/store/ToolRefusal.h"
#include "KlavoraEditor/persistence/store/tests/RevisionTestSupport.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using State = EditPreviewEntry::State;

Timeline longTimeline(const std::string& name = "Cut") {
    Timeline timeline;
    timeline.id = "T1";
    timeline.name = name;
    Track track;
    track.id = "V1";
    Clip clip;
    clip.id = "c1";
    clip.mediaRef = "clip-1";
    clip.durationFrames = 1000;
    track.clips = {clip};
    timeline.tracks = {track};
    return timeline;
}

class FakeSession : public PreviewSession {
public:
    explicit FakeSession(fs::path media) : media_(std::move(media)) { list_ = {longTimeline()}; }
    std::int64_t projectRevision() const override { return revision; }
    std::string activeTimelineId() const override { return "T1"; }
    std::optional<fs::path> projectURL() const override { return fs::path("/p/a.klproject"); }
    const std::vector<Timeline>& timelines() const override { return list_; }
    std::set<std::string> missingMediaRefs() const override { return {}; }
    bool previewSessionClosed() const override { return closed; }
    void setCancelTransientPreview(std::function<void()> action) override { cancelHook = std::move(action); }
    EditRecipePlan planActions(const std::vector<nlohmann::json>&) const override {
        EditRecipePlan plan;
        plan.timeline = longTimeline("Candidate");
        plan.timeline.fps = candidateFps;
        plan.timelines = {plan.timeline};
        plan.warnings = {"plan warning"};
        return plan;
    }
    std::function<EditSourceSnapshot()> snapshotCapture() const override {
        auto media = media_;
        return [media] { return storetest::sampleSnapshot(media); };
    }

    std::int64_t revision = 1;
    bool closed = false;
    std::int64_t candidateFps = 30;
    std::function<void()> cancelHook;

private:
    fs::path media_;
    std::vector<Timeline> list_;
};

class EditPreviewStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        media = dir / "clip.mov";
        storetest::writeFile(media, "frames");
        session = std::make_shared<FakeSession>(media);
        renderer = std::make_shared<MemoryPreviewRenderer>();
        EditPreviewStore::Dependencies deps;
        deps.renderer = renderer;
        deps.isExportActive = [this] { return exportActive; };
        deps.shouldPause = [this] { return playing; };
        deps.environment.runInBackground = [](MainThreadEnvironment::Task task) { task(); };
        deps.environment.runOnMain = [this](MainThreadEnvironment::Task task) { mainQueue.push_back(std::move(task)); };
        deps.environment.runOnMainAfter = [this](std::chrono::milliseconds, MainThreadEnvironment::Task task) {
            delayed.push_back(std::move(task));
        };
        store = EditPreviewStore::create(dir / "previews", deps);
    }

    void drain() {
        while (!mainQueue.empty()) {
            auto task = std::move(mainQueue.front());
            mainQueue.erase(mainQueue.begin());
            task();
        }
    }

    std::shared_ptr<EditPreviewEntry> renderReady(const std::vector<nlohmann::json>& actions = {{{"action", "trim"}}}) {
        auto entry = store->start(session, actions, 0, 30);
        drain();
        renderer->finish({{}, {}, {"before note"}});
        renderer->finish({{}, {}, {"candidate note"}});
        drain();
        return entry;
    }

    std::string refusal(const std::function<void()>& work) {
        try {
            work();
        } catch (const ToolRefusal& refusal) {
            return refusal.message();
        }
        return "";
    }

    testsupport::TempDir dir;
    fs::path media;
    std::shared_ptr<FakeSession> session;
    std::shared_ptr<MemoryPreviewRenderer> renderer;
    std::shared_ptr<EditPreviewStore> store;
    std::vector<MainThreadEnvironment::Task> mainQueue;
    std::vector<MainThreadEnvironment::Task> delayed;
    bool exportActive = false;
    bool playing = false;
};

TEST_F(EditPreviewStoreTest, StartChecksInOrder) {
    const std::string range = "Choose a preview range of up to 15 seconds within both cuts, using startFrame and endFrame.";
    struct Case {
        std::int64_t start, end;
        bool accepted;
    };
    for (const auto& c : std::vector<Case>{{0, 450, true}, {0, 451, false}, {5, 5, false}, {-1, 10, false},
                                           {990, 1000, true}, {990, 1001, false}}) {
        auto message = refusal([&] { store->start(session, {}, c.start, c.end); });
        EXPECT_EQ(message, c.accepted ? "" : range) << c.start << "-" << c.end;
        for (const auto& entry : std::vector(store->entries())) store->discard(entry->id);
        drain();
        while (!renderer->pending.empty()) renderer->fail("stopped");
        drain();
    }

    session->candidateFps = 60;
    EXPECT_EQ(refusal([&] { store->start(session, {}, 0, 5000); }),
              "Render previews compare edits at the current canvas and frame rate. Apply format changes separately.");
    session->candidateFps = 30;
    EXPECT_EQ(refusal([&] { store->start(session, {{{"x", std::nan("")}}}, 0, 10); }), "Preview actions must be finite JSON.");

    // Exactly 256 KiB of sorted-keys JSON passes; one byte more does not.
    auto overhead = std::string(R"([{"a":""}])").size();
    nlohmann::json action = {{"a", std::string(EditPreviewStore::kMaxActionBytes - overhead, 'x')}};
    EXPECT_NO_THROW(EditPreviewStore::digestActions({action}));
    action["a"] = action["a"].get<std::string>() + "x";
    EXPECT_EQ(refusal([&] { EditPreviewStore::digestActions({action}); }), "The preview recipe exceeds 256 KiB.");
    EXPECT_EQ(EditPreviewStore::digestActions({{{"a", 1}, {"b", 2}}}),
              EditPreviewStore::digestActions({nlohmann::json::parse(R"({"b":2,"a":1})")}));

    playing = true;
    EXPECT_EQ(refusal([&] { store->start(session, {}, 0, 10); }),
              "Pause playback and let the current export finish before rendering a preview.");
    playing = false;
    store->start(session, {}, 0, 10);
    EXPECT_EQ(refusal([&] { store->start(session, {}, 0, 10); }),
              "Another preview is still rendering or cancelling. Wait for it to finish.");
}

TEST_F(EditPreviewStoreTest, CompletedJobLeavesBothFilesAndApplies) {
    auto entry = renderReady();
    EXPECT_EQ(entry->state(), State::ready);
    EXPECT_EQ(entry->progress(), 1.0);
    EXPECT_TRUE(fs::exists(entry->directory / "before.mp4"));
    EXPECT_TRUE(fs::exists(entry->directory / "candidate.mp4"));
    EXPECT_EQ(entry->warnings(), (std::vector<std::string>{"before note", "candidate note", "plan warning"}));
    EXPECT_EQ(renderer->requests.at(0).timeline.name, "Cut");
    EXPECT_EQ(renderer->requests.at(1).timeline.name, "Candidate");
    EXPECT_FALSE(store->isRendering());

    auto plan = store->planForApply(entry->id, *session, {{{"action", "trim"}}});
    EXPECT_EQ(plan.timeline.name, "Candidate");
    EXPECT_EQ(refusal([&] { store->planForApply(entry->id, *session, {{{"action", "cut"}}}); }),
              "Apply exactly the actions from a ready preview, or render a new one.");
    FakeSession other(media);
    EXPECT_EQ(refusal([&] { store->lookup(entry->id, other); }),
              "This preview expired or belongs to another project. Render a new comparison.");

    storetest::writeFile(media, "rewritten frames");
    EXPECT_EQ(refusal([&] { store->planForApply(entry->id, *session, {{{"action", "trim"}}}); }),
              "Source files changed after this preview. Render it again before applying.");
    session->revision = 2;
    EXPECT_EQ(refusal([&] { store->ensureReady(entry->id, *session); }),
              "The project changed after this preview was requested. Render a fresh comparison.");
    store->markApplied(entry->id);
    EXPECT_EQ(entry->state(), State::applied);

    store->discard(entry->id);
    EXPECT_TRUE(store->entries().empty());
    EXPECT_FALSE(fs::exists(entry->directory));
}

TEST_F(EditPreviewStoreTest, CancelKeepsItsMessageAndBlocksUntilWoundDown) {
    auto entry = store->start(session, {}, 0, 30);
    drain();
    ASSERT_EQ(renderer->pending.size(), 1u);
    store->cancel(entry->id, EditPreviewStore::kCancelledMessage);
    EXPECT_EQ(entry->state(), State::cancelled);
    EXPECT_EQ(refusal([&] { store->start(session, {}, 0, 30); }),
              "Another preview is still rendering or cancelling. Wait for it to finish.");
    renderer->finish();  // the cancelled run reports its error
    drain();
    EXPECT_EQ(entry->state(), State::cancelled);
    EXPECT_EQ(entry->message(), EditPreviewStore::kCancelledMessage);
    EXPECT_FALSE(fs::exists(entry->directory));
    EXPECT_FALSE(store->isRendering());
    store->cancel(entry->id, "ignored");  // not rendering: nothing changes
    EXPECT_EQ(entry->message(), EditPreviewStore::kCancelledMessage);
}

TEST_F(EditPreviewStoreTest, PlaybackTakesPriority) {
    auto entry = store->start(session, {}, 0, 30);
    drain();
    ASSERT_EQ(delayed.size(), 1u);
    playing = true;
    auto tick = std::move(delayed.front());
    delayed.clear();
    tick();
    EXPECT_EQ(entry->state(), State::cancelled);
    EXPECT_EQ(entry->message(), EditPreviewStore::kPriorityMessage);
    renderer->finish();
    drain();
    EXPECT_FALSE(fs::exists(entry->directory));
}

TEST_F(EditPreviewStoreTest, FailuresAndProjectChangesFailTheEntry) {
    auto entry = store->start(session, {}, 0, 30);
    drain();
    renderer->finish({{"clip-1"}, {}, {}});
    drain();
    EXPECT_EQ(entry->state(), State::failed);
    EXPECT_EQ(entry->message(),
              "Some preview media could not render. Relink or repair those sources before comparing takes.");
    EXPECT_FALSE(fs::exists(entry->directory));

    auto edited = store->start(session, {}, 0, 30);
    drain();
    session->revision = 5;  // an edit while the before file renders
    renderer->finish();
    drain();
    EXPECT_EQ(edited->state(), State::failed);
    EXPECT_EQ(edited->message(), "The project changed after this preview was requested. Render a fresh comparison.");
    EXPECT_TRUE(renderer->pending.empty());  // no candidate run
}

TEST_F(EditPreviewStoreTest, AtMostTwoEntriesAndClosingDiscardsThem) {
    auto first = renderReady();
    auto second = renderReady();
    auto third = renderReady();
    ASSERT_EQ(store->entries().size(), 2u);
    EXPECT_EQ(store->entries()[0], second);
    EXPECT_FALSE(fs::exists(first->directory));

    session->closed = true;
    ASSERT_TRUE(session->cancelHook);
    session->cancelHook();
    EXPECT_TRUE(store->entries().empty());
    EXPECT_FALSE(fs::exists(third->directory));
}

TEST(EditPreviewStoreScratch, AbandonedProcessFoldersAreRemoved) {
    testsupport::TempDir dir;
    auto dead = dir / "2147483646_00000000-0000-0000-0000-000000000001";
    auto alive = dir / (std::to_string(::getpid()) + "_00000000-0000-0000-0000-000000000002");
    auto other = dir / "notes";
    for (const auto& path : {dead, alive, other}) fs::create_directories(path);
    auto folder = EditPreviewStore::processScratchFolder(dir.path());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(folder.parent_path(), dir.path());
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace klavora::editor
