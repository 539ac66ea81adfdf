#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "platform/tracking/memory/memory_object_tracker.h"
#include "platform/tracking/memory/memory_subject_finder.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using test_support::SessionFixture;
using test_support::messageOf;
using test_support::makeClip;
using test_support::makeTrack;

class SessionSubjectTracking : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.path() / "clip.mp4";
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=30:duration=1", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", source.string()});
        s().assignMediaManifest(nlohmann::json{
            {"version", 2},
            {"entries", {{{"id", "m"}, {"source", {{"external", {{"absolutePath", source.string()}}}}}}}},
            {"folders", nlohmann::json::array()}});
        Clip video = makeClip("v", 100, 20);
        video.mediaRef = "m";
        Clip still = makeClip("still", 200, 20, MediaKind::image);
        still.mediaRef = "m";
        Clip sound = makeClip("sound", 0, 20, MediaKind::audio);
        Clip longClip = makeClip("long", 1000, 30 * 600);
        longClip.mediaRef = "m";
        auto all = s().timelines;
        all[0].tracks = {makeTrack("v1", {video, still, longClip}), makeTrack("a1", {sound}, MediaKind::audio)};
        s().assignTimelines(all);
        tracker = std::make_shared<platform::tracking::MemoryObjectTracker>();
        tracker->script = {platform::tracking::TrackingBox{0.2, 0.2, 0.1, 0.1}};
        s().objectTracker = tracker;
        finder = std::make_shared<platform::tracking::MemorySubjectFinder>();
        s().subjectFinder = finder;
    }
    EditorSession& s() { return *f.session; }
    std::string refusal(const SubjectAnalysisRequest& request) {
        try {
            s().analyzeSubject(request, {});
        } catch (const ClipDerivationError& e) {
            return e.message();
        }
        return "accepted";
    }

    testsupport::TempDir dir;
    SessionFixture f;
    fs::path source;
    std::shared_ptr<platform::tracking::MemoryObjectTracker> tracker;
    std::shared_ptr<platform::tracking::MemorySubjectFinder> finder;
};

TEST_F(SessionSubjectTracking, RequestsAreCheckedFirst) {
    const SubjectBox box{0.1, 0.1, 0.2, 0.2};
    struct Case {
        SubjectAnalysisRequest request;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"nope", {}, {}, SubjectDetect::automatic, box, {}}, "The active timeline has no clip nope."},
        {{"sound", {}, {}, SubjectDetect::automatic, box, {}},
         "Subject analysis reads a video or image clip's own picture, not text, sound, a color or a nested timeline."},
        {{"v", 0, 50, SubjectDetect::automatic, box, {}},
         "startFrame and endFrame have to overlap the clip, which spans [100, 120)."},
        {{"v", {}, {}, SubjectDetect::automatic, SubjectBox{0, 0, 0, 0.1}, {}},
         "box takes [x, y, width, height] inside the clip's picture, each 0 to 1."},
        {{"still", {}, {}, SubjectDetect::automatic, box, 205},
         "A still image does not move, so there is nothing to track. Leave box out to find its subject."},
        {{"v", 90, 110, SubjectDetect::automatic, box, 110}, "atFrame has to be inside the analysed span [100, 110)."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.request), c.message);
    EXPECT_TRUE((SubjectBox{0.5, 0.5, 0.50005, 0.5}.isUsable()));
    EXPECT_FALSE(s().clipDerivation.isRunning());
}

TEST_F(SessionSubjectTracking, TracksFromTheBoxAndDropsResultsOfChangedClips) {
    test_support::Outcome<SubjectAnalysisOutcome> run;
    s().analyzeSubject({"v", {}, {}, SubjectDetect::automatic, SubjectBox{0.1, 0.1, 0.1, 0.1}, 105}, run.capture());
    EXPECT_EQ(s().clipDerivation.label(), "Tracking the object (pauses during playback)");
    ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
    ASSERT_FALSE(run.error) << messageOf(run.error);
    const auto& outcome = run.result;
    EXPECT_EQ(outcome->frames, (FrameRange{105, 120}));
    ASSERT_EQ(outcome->path.frames.size(), 15u);
    EXPECT_EQ(outcome->path.boxes[1], (SubjectBox{0.2, 0.2, 0.1, 0.1}));
    ASSERT_EQ(tracker->requests.size(), 1u);
    EXPECT_DOUBLE_EQ(tracker->requests[0].front().seconds, 5.5 / 30);

    test_support::Outcome<SubjectAnalysisOutcome> again;
    s().analyzeSubject({"v", {}, {}, SubjectDetect::automatic, SubjectBox{0.1, 0.1, 0.1, 0.1}, {}}, again.capture());
    s().editClip("v", "Set Opacity", [](Clip& c) { c.opacity = 0.5; });
    ASSERT_TRUE(f.clock.pumpUntil([&] { return again.done; }));
    EXPECT_EQ(messageOf(again.error), "The clip changed while it was being analysed. Nothing was changed; analyse it again.");
}

TEST_F(SessionSubjectTracking, MomentsFollowTheStrideAndEndOnTheLastFrame) {
    Clip clip = makeClip("c", 0, 100);
    clip.trimStartFrame = 10;
    const auto moments = EditorSession::subjectMoments(clip, 0, 10, 4, 30);
    ASSERT_EQ(moments.size(), 4u);
    EXPECT_EQ(moments[3].frame, 9);
    EXPECT_DOUBLE_EQ(moments[0].seconds, 10.5 / 30);
    EXPECT_TRUE(EditorSession::subjectMoments(clip, 5, 5, 1, 30).empty());
}

TEST_F(SessionSubjectTracking, FindModeSamplesAboutThreeHundredMomentsAndPlansThePath) {
    // 10 s, 60 s and 10 min spans at 30 frames a second: every 3rd, 6th and 15th frame.
    struct Case {
        int64_t length;
        int64_t stride;
    };
    for (const Case& c : std::vector<Case>{{300, 3}, {1800, 6}, {18000, 15}}) {
        test_support::Outcome<SubjectAnalysisOutcome> run;
        s().analyzeSubject({"long", 1000, 1000 + c.length, SubjectDetect::automatic, {}, {}}, run.capture());
        EXPECT_EQ(s().clipDerivation.label(), "Finding the subject (pauses during playback)");
        ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
        ASSERT_FALSE(run.error) << messageOf(run.error);
        const auto& moments = finder->requests.back().moments;
        ASSERT_GE(moments.size(), 2u);
        EXPECT_EQ(moments[1].frame - moments[0].frame, c.stride) << c.length;
        EXPECT_EQ(moments.back().frame, 1000 + c.length - 1);
        EXPECT_EQ(run.result->frames, (FrameRange{1000, 1000 + c.length}));
    }

    // Faces in every sample make a face path; the still is read once as a picture, not a movie.
    platform::tracking::FoundCandidates face;
    face.faces.push_back({{0.1, 0.2, 0.2, 0.2}, 0.9});
    finder->script = {face};
    test_support::Outcome<SubjectAnalysisOutcome> still;
    s().analyzeSubject({"still", {}, {}, SubjectDetect::automatic, {}, 205}, still.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return still.done; }));
    ASSERT_FALSE(still.error) << messageOf(still.error);
    EXPECT_TRUE(finder->requests.back().still);
    EXPECT_EQ(still.result->path.kind, SubjectKind::face);
    EXPECT_EQ(still.result->path.boxes.front(), (SubjectBox{0.1, 0.2, 0.2, 0.2}));
    EXPECT_DOUBLE_EQ(finder->requests.back().secondsOfFrame(200), 0.5 / 30);
}

// A session handed no finder or tracker refuses the analysis that needs it.
TEST_F(SessionSubjectTracking, WithoutItsBackendTheAnalysisRefuses) {
    s().subjectFinder.reset();
    EXPECT_EQ(refusal({"v", {}, {}, SubjectDetect::saliency, {}, {}}), "Subject analysis is not available on this system.");
}

TEST_F(SessionSubjectTracking, FindModeWithOpenCvOnTheRealClip) {
    s().subjectFinder = standardSessionBackends().subjectFinder;  // the system's own detectors
    test_support::Outcome<SubjectAnalysisOutcome> run;
    s().analyzeSubject({"v", {}, {}, SubjectDetect::saliency, {}, {}}, run.capture());
    ASSERT_TRUE(f.clock.pumpUntil([&] { return run.done; }));
    ASSERT_FALSE(run.error) << messageOf(run.error);
    EXPECT_EQ(run.result->path.kind, SubjectKind::saliency);
    EXPECT_EQ(run.result->path.frames.front(), 100);
    EXPECT_EQ(run.result->path.frames.back(), 119);
}

} // namespace
} // namespace klavora::editor
