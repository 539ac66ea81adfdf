#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::SessionFixture;
using test_support::messageOf;
using test_support::makeClip;
using test_support::makeTrack;

TEST(SessionSmoothingPlan, TargetRatesWindowsAndRecords) {
    struct Case {
        int64_t fps, duration;
        double speed;
        int64_t target;
    };
    for (const Case& c : {Case{30, 60, 0.5, 60}, Case{30, 61, 0.5, 90}, Case{30, 60, 0.25, 120}, Case{30, 60, 0.2, 120},
                          Case{25, 60, 0.1, 100}, Case{50, 60, 0.1, 100}, Case{60, 60, 0.1, 120}}) {
        Clip clip = makeClip("c", 0, c.duration);
        clip.speed = c.speed;
        EXPECT_EQ(SmoothSlowMotionPlan::targetFrameRate(clip, c.fps), c.target) << c.fps << " " << c.speed;
    }
    Clip clip = makeClip("c", 0, 60);
    clip.speed = 0.5;
    clip.trimStartFrame = 100;
    clip.trimEndFrame = 10;
    const auto window = SmoothSlowMotionPlan::window(clip, 30, 1000, 0);
    EXPECT_EQ(window, (SmoothSlowMotionPlan::Window{85, 55, 15, 10}));
    EXPECT_THROW(SmoothSlowMotionPlan::window(clip, 30, 120, 0), ClipDerivationError);

    AssetSmoothing record{"source", 85, 0, 30, 60};
    EXPECT_TRUE(record.isValid());
    Clip smoothed = clip;
    smoothed.trimStartFrame = 15;
    smoothed.trimEndFrame = 10;
    const Clip restored = SmoothSlowMotionPlan::restoreOriginalClip(smoothed, record, 30);
    EXPECT_EQ(restored.mediaRef, "source");
    EXPECT_EQ(restored.trimStartFrame, 100);
    for (const AssetSmoothing& bad : {AssetSmoothing{"a/b", 0, 0, 30, 60}, AssetSmoothing{"a", 0, 0, 0, 60},
                                      AssetSmoothing{"a", 0, 0, 30, 121}, AssetSmoothing{"..a", 0, 0, 30, 60}}) {
        EXPECT_FALSE(bad.isValid());
        EXPECT_THROW(SmoothSlowMotionPlan::restoreOriginalClip(smoothed, bad, 30), ClipDerivationError);
    }
    EXPECT_EQ(convertFrameCount(85, 30, 60), 170);
    EXPECT_FALSE(convertFrameCount(1, 0, 30));
}

class SessionSmoothing : public ::testing::Test {
protected:
    void SetUp() override {
        project = dir.path() / "Film.klproject";
        fs::create_directories(project);
        source = dir.path() / "source.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=4", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", source.string()});
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "src";
        asset->name = "Source";
        asset->url = source;
        asset->sourceFPS = 30;
        s().setMediaAssets({asset});
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries", {{{"id", "src"}, {"source", {{"external", {{"absolutePath", source.string()}}}}}}}},
            {"folders", nlohmann::json::array()}});
        Clip slow = makeClip("slow", 0, 60);
        slow.mediaRef = "src";
        slow.speed = 0.5;
        slow.trimStartFrame = 30;
        slow.trimEndFrame = 60;
        Clip normal = makeClip("normal", 60, 30);
        normal.mediaRef = "src";
        auto all = s().timelines;
        all[0].tracks = {makeTrack("v1", {slow, normal})};
        s().assignTimelines(all);
    }
    EditorSession& s() { return *f.session; }

    testsupport::TempDir dir;
    SessionFixture f;
    fs::path project;
    fs::path source;
};

TEST_F(SessionSmoothing, RefusesBeforeRendering) {
    auto refusal = [&](const std::set<std::string>& ids) {
        try {
            s().smoothSlowMotion(ids, std::nullopt, {});
        } catch (const ClipDerivationError& e) {
            return e.message();
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal({}), "Select the video clips to smooth.");
    EXPECT_EQ(refusal({"normal"}), "Smooth Slow Motion works on clips playing slower than 1x. Slow the clip down first.");
    EXPECT_EQ(refusal({"slow"}), "Save the project before smoothing clips.");
    s().setProjectURL(project);
    s().libraryAssets()[0]->sourceFPS = 59.6;
    EXPECT_EQ(refusal({"slow"}), "This clip's source already has a frame for every timeline frame at this speed.");
    s().libraryAssets()[0]->sourceFPS = 30;
    s().setMissingMediaRefs({"src"});
    EXPECT_EQ(refusal({"slow"}), "Some selected media is unavailable. Relink it before smoothing.");
    EXPECT_FALSE(s().clipDerivation.isRunning());
    EXPECT_THROW(s().removeSmoothing({"slow"}, std::nullopt), ClipDerivationError);  // not smoothed
}

TEST_F(SessionSmoothing, SmoothsSwitchesAndUndoes) {
    s().setProjectURL(project);
    const auto before = s().timelines;
    test_support::Outcome<std::vector<SmoothedClip>> run;
    s().smoothSlowMotion({"slow"}, std::nullopt, run.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
    ASSERT_FALSE(run.error) << messageOf(run.error);
    ASSERT_EQ(run.result->size(), 1u);
    const SmoothedClip& smoothed = run.result->front();
    EXPECT_EQ(smoothed.frameRate, 60);
    EXPECT_TRUE(smoothed.covered);
    EXPECT_DOUBLE_EQ(smoothed.smoothDownTo, 0.5);

    const Clip& clip = *s().findClip("slow");
    EXPECT_EQ(clip.mediaRef, smoothed.assetId);
    EXPECT_EQ(clip.trimStartFrame, 15);
    EXPECT_EQ(clip.trimEndFrame, 15);
    const auto& asset = s().mediaAssetsById().at(smoothed.assetId);
    EXPECT_EQ(asset->name, "Source Smoothed");
    EXPECT_EQ(asset->smoothing, (AssetSmoothing{"src", 15, 45, 30, 60}));
    EXPECT_EQ(asset->url.parent_path(), project / "media");
    EXPECT_TRUE(fs::exists(asset->url));
    for (const auto& entry : fs::directory_iterator(project / "media"))
        EXPECT_EQ(entry.path().filename().string().rfind(".smooth-", 0), std::string::npos);
    const auto status = s().smoothingStatus(clip);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->covered);
    EXPECT_EQ(s().smoothedSourceOffsets().at(smoothed.assetId), 15);
    EXPECT_EQ(f.undo->undoActionName(), "Smooth Slow Motion");

    // Removing it switches back to the source; the copy stays in the library.
    EXPECT_EQ(s().removeSmoothing({"slow", "normal"}, std::nullopt), std::vector<std::string>{"slow"});
    EXPECT_EQ(s().findClip("slow")->mediaRef, "src");
    EXPECT_EQ(s().findClip("slow")->trimStartFrame, 30);
    EXPECT_EQ(s().findClip("slow")->trimEndFrame, 60);
    EXPECT_EQ(s().libraryAssets().size(), 2u);
    f.undo->undo();  // remove smoothing
    f.undo->undo();  // smoothing
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(s().libraryAssets().size(), 1u);
}

TEST_F(SessionSmoothing, ChangesDuringRenderingDiscardTheRun) {
    s().setProjectURL(project);
    test_support::Outcome<std::vector<SmoothedClip>> run;
    s().smoothSlowMotion({"slow"}, std::nullopt, run.capture());
    s().selectedClipIds.set({"normal"});
    ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
    EXPECT_EQ(messageOf(run.error),
              "The project or selection changed while the media was being prepared. No clips were changed.");
    EXPECT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_TRUE(!fs::exists(project / "media") || fs::is_empty(project / "media"));
}

} // namespace
} // namespace klavora::editor
