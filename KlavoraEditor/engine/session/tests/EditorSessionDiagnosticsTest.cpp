#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

TEST(EditorSessionDiagnostics, UsageFiguresAreBucketed) {
    SessionFixture f;
    EditorSession& s = *f.session;
    auto all = s.timelines;
    std::vector<Clip> clips;
    for (int i = 0; i < 23; ++i) clips.push_back(makeClip("c" + std::to_string(i), i * 10, 10));
    all[0].tracks = {makeTrack("v1", clips)};
    for (int i = 0; i < 6; ++i) {
        Timeline extra;
        extra.id = "t" + std::to_string(i);
        all.push_back(extra);
    }
    s.assignTimelines(all);
    const auto figures = s.usageMetricProperties();
    EXPECT_EQ(figures.at("timelines"), 5);
    EXPECT_EQ(figures.at("tracks"), 1);
    EXPECT_EQ(figures.at("clips"), 20);
    EXPECT_EQ(figures.at("media"), 0);
    for (auto [count, bucket] : std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {1, 1}, {3, 2}, {7, 5}, {10, 10}, {199, 100}, {250, 200}})
        EXPECT_EQ(EditorSession::countBucket(count), bucket) << count;
    const auto summary = s.diagnostics();
    EXPECT_EQ(summary["projectId"], "unknown");
    EXPECT_EQ(summary["clips"], 23);
    EXPECT_EQ(summary["totalFrames"], 230);
}

TEST(EditorSessionDiagnostics, InterchangeNotes) {
    SessionFixture f;
    EditorSession& s = *f.session;
    Timeline nested;
    nested.id = "nested";
    nested.markers = {{"m2", 1, "B"}, {"m3", 2, "C"}};
    Clip inner = makeClip("inner", 0, 10, MediaKind::audio);
    inner.audioPan = 0.5;
    inner.mediaRef = "gone";
    nested.tracks = {makeTrack("a", {inner}, MediaKind::audio)};
    auto all = s.timelines;
    all[0].markers = {{"m1", 0, "A"}};
    Clip sequence = makeClip("seq", 0, 10);
    sequence.sourceClipType = MediaKind::sequence;
    sequence.mediaRef = "nested";
    Clip self = makeClip("self", 10, 10);
    self.sourceClipType = MediaKind::sequence;
    self.mediaRef = all[0].id;  // nests itself: walked once
    Clip title = makeClip("title", 20, 10, MediaKind::text);
    title.textContent = "Hello";
    Clip missingA = makeClip("x1", 30, 10);
    missingA.mediaRef = "gone";
    Clip missingB = makeClip("x2", 40, 10);
    missingB.mediaRef = "gone";
    all[0].tracks = {makeTrack("v", {sequence, self, title, missingA, missingB})};
    all.push_back(nested);
    s.assignTimelines(all);

    const auto notes = s.interchangeExportNotes(s.activeTimeline(), true);
    const std::vector<std::string> expected = {
        "1 clip was left out because the media could not be resolved: gone",
        "1 text clip was left out: XMEML has no text generator. Rebuild them after import, or choose FCPXML when "
        "exporting to Final Cut.",
        "Stereo pan on 1 audio clip is not carried into this timeline file. Export audio or video to preserve the mix.",
        "3 timeline markers are not carried into this timeline file. A Klavora Project keeps the markers.",
    };
    EXPECT_EQ(notes, expected);
    const auto fcpxml = s.interchangeExportNotes(s.activeTimeline(), false);
    EXPECT_EQ(fcpxml.size(), 3u);  // no text note
}

TEST(EditorSessionDiagnostics, FileIdentityAndCanvasFit) {
    testsupport::TempDir dir;
    SessionFixture f;
    EditorSession& s = *f.session;
    const auto file = dir.path() / "Clip.mov";
    std::ofstream(file) << "x";
    std::filesystem::create_hard_link(file, dir.path() / "other-name.mov");
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "a";
    asset->name = "Clip";
    asset->url = file;
    asset->sourceWidth = 1080;
    asset->sourceHeight = 1920;
    s.setMediaAssets({asset});
    EXPECT_EQ(s.fileIdentity(dir.path() / "clip.MOV"), std::optional<std::string>("Clip"));
    EXPECT_EQ(s.fileIdentity(dir.path() / "other-name.mov"), std::optional<std::string>("Clip"));
    EXPECT_FALSE(s.fileIdentity(dir.path() / "none.mov"));

    EXPECT_EQ(EditorSession::fittedTransform(1920, 1080, 1920, 1080), Transform{});
    EXPECT_EQ(EditorSession::fittedTransform(1280, 720, 1920, 1088), Transform{});
    EXPECT_DOUBLE_EQ(EditorSession::fittedTransform(1080, 1920, 1920, 1080).width, 0.31640625);
    EXPECT_DOUBLE_EQ(EditorSession::fittedTransform(3840, 1080, 1920, 1080).height, 0.5);
    EXPECT_EQ(EditorSession::fittedTransform(0, 1080, 1920, 1080), Transform{});

    Clip clip = makeClip("c", 0, 10);
    clip.mediaRef = "a";
    EXPECT_DOUBLE_EQ(*s.clipAspectRelativeToCanvas(clip), (1080.0 / 1920) / (1920.0 / 1080));
    clip.solidColorHex = "#FF0000";
    clip.solidColorWidth = 1920;
    clip.solidColorHeight = 1080;
    EXPECT_EQ(s.assetSourceSize(clip), (EditorSession::PixelSize{1920, 1080}));
    Clip nested = makeClip("n", 0, 10);
    nested.sourceClipType = MediaKind::sequence;
    nested.mediaRef = s.activeTimelineId;
    EXPECT_EQ(s.assetSourceSize(nested), (EditorSession::PixelSize{1920, 1080}));
    nested.mediaRef = "unknown";
    EXPECT_FALSE(s.clipAspectRelativeToCanvas(nested));

    // Scale edits use the clip's shape.
    auto all = s.timelines;
    Clip tall = makeClip("tall", 0, 10);
    tall.mediaRef = "a";
    all[0].tracks = {makeTrack("v", {tall})};
    s.assignTimelines(all);
    s.setKeyframedScale("tall", "Set Scale", 0.5);
    EXPECT_DOUBLE_EQ(s.findClip("tall")->transform.height, 0.5 / ((1080.0 / 1920) / (1920.0 / 1080)));
}

} // namespace
} // namespace klavora::editor
