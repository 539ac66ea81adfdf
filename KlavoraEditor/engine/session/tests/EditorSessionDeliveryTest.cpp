#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace klavora::editor {
namespace {

TEST(EditorSessionDelivery, CheckSourcesNameMediaAndCountFailedGenerationsAsMissing) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    auto asset = [](const std::string& id, const std::string& name, LibraryAsset::GenerationStage stage) {
        auto made = std::make_shared<LibraryAsset>();
        made->id = id;
        made->name = name;
        made->generationStatus = stage;
        return made;
    };
    s.setMediaAssets({asset("a", "Interview", LibraryAsset::GenerationStage::none),
                      asset("b", "Rendering", LibraryAsset::GenerationStage::rendering),
                      asset("c", "Broken", LibraryAsset::GenerationStage::failed),
                      asset("a", "Interview take 2", LibraryAsset::GenerationStage::preparing)});
    s.setMissingMediaRefs({"gone"});
    EditorSession::DeliveryCheckSources expected{
        {{"a", "Interview take 2"}, {"b", "Rendering"}, {"c", "Broken"}}, {"a", "b"}, {"c", "gone"}};
    EXPECT_EQ(s.deliveryCheckSources(), expected);
}

TEST(EditorSessionDelivery, CheckPlanResolvesNestedTimelinesAndCarriesTheLibrary) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    auto asset = [](const std::string& id, LibraryAsset::GenerationStage stage) {
        auto made = std::make_shared<LibraryAsset>();
        made->id = id;
        made->name = "Name " + id;
        made->generationStatus = stage;
        return made;
    };
    s.setMediaAssets({asset("inner", LibraryAsset::GenerationStage::none),
                      asset("gen", LibraryAsset::GenerationStage::generating),
                      asset("bad", LibraryAsset::GenerationStage::failed)});
    s.setMissingMediaRefs({"gone"});

    Timeline child;
    child.id = "S";
    child.tracks = {test_support::makeTrack("v", {test_support::makeClip("c", 0, 10)})};
    child.tracks[0].clips[0].mediaRef = "inner";
    Timeline main;
    main.id = "T";
    main.tracks = {test_support::makeTrack("v", {test_support::makeClip("n", 5, 10)})};
    main.tracks[0].clips[0].mediaRef = "S";
    main.tracks[0].clips[0].sourceClipType = MediaKind::sequence;
    s.assignTimelines({main, child});

    const auto plan = s.deliveryCheckPlan(main);
    EXPECT_EQ(plan.visible, (CheckRangeList{{5, 15}}));
    EXPECT_EQ(plan.mediaUses.at("inner"), (std::vector<DeliveryCheckPlan::Use>{{5, 15, {"n"}}}));
    EXPECT_EQ(plan.missingMedia, (std::set<std::string>{"bad", "gone"}));
    EXPECT_EQ(plan.pendingMedia, std::set<std::string>{"gen"});
    EXPECT_EQ(plan.mediaNames.at("inner"), "Name inner");
    EXPECT_TRUE(plan.missingTimelines.empty());

    s.assignTimelines({main});  // the nested timeline is gone
    EXPECT_EQ(s.deliveryCheckPlan(main).missingTimelines, (std::vector<DeliveryCheckPlan::Use>{{5, 15, {"n"}}}));
}

TEST(EditorSessionDelivery, DeliverySourcesCarryTheLibraryFilesTimelinesAndMissingMedia) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    s.setProjectURL(std::filesystem::path("/projects/Trip.klproject"));
    nlohmann::json manifest = *s.mediaManifest;
    manifest["entries"] = {
        {{"id", "cam"}, {"name", "Camera"}, {"type", "video"}, {"duration", 4.5}, {"sourceWidth", 1920},
         {"sourceHeight", 1080}, {"sourceFPS", 25.0}, {"hasAudio", true},
         {"source", {{"project", {{"relativePath", "Media/cam.mov"}}}}}},
        {{"id", "song"}, {"name", "Song"}, {"type", "audio"}, {"source", {{"external", {{"absolutePath", "/music/song.wav"}}}}}},
        {{"name", "no id"}}};
    s.assignMediaManifest(manifest);
    Timeline nested;
    nested.id = "N";
    nested.name = "Nested";
    auto all = s.timelines;
    all.push_back(nested);
    s.assignTimelines(all);
    s.setMissingMediaRefs({"gone"});

    const auto sources = s.deliverySources();
    ASSERT_EQ(sources.resolver.entries.size(), 2u);
    const auto* cam = sources.resolver.manifestEntry("cam");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->name, "Camera");
    EXPECT_EQ(cam->type, MediaKind::video);
    EXPECT_EQ(cam->duration, 4.5);
    EXPECT_EQ(cam->sourceWidth, 1920);
    EXPECT_EQ(cam->sourceFPS, 25.0);
    EXPECT_EQ(cam->hasAudio, true);
    EXPECT_EQ(cam->url, std::filesystem::path("/projects/Trip.klproject/Media/cam.mov"));
    EXPECT_EQ(sources.resolver.manifestEntry("song")->type, MediaKind::audio);
    EXPECT_EQ(sources.resolver.manifestEntry("song")->url, std::filesystem::path("/music/song.wav"));
    EXPECT_FALSE(sources.resolver.manifestEntry("song")->sourceWidth);
    EXPECT_EQ(sources.resolver.packageRoot, std::filesystem::path("/projects/Trip.klproject"));

    s.assignTimelines({s.timelines.front()});  // later edits do not reach a submitted run
    ASSERT_TRUE(sources.resolveTimeline("N"));
    EXPECT_EQ(sources.resolveTimeline("N")->name, "Nested");
    EXPECT_FALSE(sources.resolveTimeline("absent"));
    EXPECT_EQ(sources.missingMediaRefs, std::set<std::string>{"gone"});
}

TEST(EditorSessionDelivery, FrameLoopsPauseWhileAnythingPlaysOrExports) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    std::atomic<bool> cancelled{false};
    enum State { waiting, returned, stopped };
    std::atomic<State> state{waiting};
    // Waits like a frame loop on a thread of its own; the test thread plays the main thread.
    auto waitAway = [&] {
        state = waiting;
        return std::thread([&] {
            try {
                s.waitWhileMediaBusy(cancelled);
                state = returned;
            } catch (const TaskCancelled&) {
                state = stopped;
            }
        });
    };
    auto runMainFor = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            f.clock.advance(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };

    s.isPlaying.set(true);
    auto playing = waitAway();
    runMainFor(20);
    EXPECT_EQ(state, waiting);
    s.isPlaying.set(false);
    EXPECT_TRUE(f.clock.pumpUntil([&] { return state != waiting; }));
    playing.join();
    EXPECT_EQ(state, returned);

    bool exporting = true;
    s.mediaBusyElsewhere = [&] { return exporting; };
    auto exportWait = waitAway();
    runMainFor(20);
    EXPECT_EQ(state, waiting);
    cancelled = true;
    EXPECT_TRUE(f.clock.pumpUntil([&] { return state != waiting; }));
    exportWait.join();
    EXPECT_EQ(state, stopped);

    cancelled = false;
    exporting = false;
    s.previewSessionClosed = true;
    auto closed = waitAway();
    EXPECT_TRUE(f.clock.pumpUntil([&] { return state != waiting; }));
    closed.join();
    EXPECT_EQ(state, stopped);
}

} // namespace
} // namespace klavora::editor
