// Text boxes follow their text: the measured size with its allowances, the anchored edge kept, and
// the live refit of the text inspector that waits for its commit.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using platform::textlayout::TextExtent;
using platform::textlayout::TextLayoutRequest;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

// The default style without its shadow.
TextStyle plainStyle() {
    TextStyle style;
    style.shadow.enabled = false;
    return style;
}

Clip title(const std::string& text, std::optional<TextStyle> style = plainStyle()) {
    Clip clip = makeClip("t", 0, 100, MediaKind::text);
    clip.textContent = text;
    clip.textStyle = std::move(style);
    clip.transform = Transform{};
    clip.transform.centerX = 0.5;
    clip.transform.centerY = 0.5;
    clip.transform.width = 0.2;
    clip.transform.height = 0.1;
    return clip;
}

struct Recorder {
    TextExtent extent{400, 110};
    std::vector<TextLayoutRequest> requests;
    TextMeasurer measurer() {
        return [this](const TextLayoutRequest& request) {
            requests.push_back(request);
            return extent;
        };
    }
};

TEST(TextBoxFit, TheBoxIsTheMeasuredTextWithItsAllowancesAtTheCanvasScale) {
    Recorder measure;
    Clip plain = title("Opening");
    ASSERT_TRUE(fitTextBox(plain, 1920, 1080, measure.measurer()));
    EXPECT_DOUBLE_EQ(plain.transform.width, 404.0 / 1920);
    EXPECT_DOUBLE_EQ(plain.transform.height, 114.0 / 1080);
    EXPECT_EQ(plain.transform.centerX, 0.5);  // centred text keeps its centre
    EXPECT_EQ(measure.requests.back().pointSize, 96);
    EXPECT_EQ(measure.requests.back().maxWidth, 1920 * 0.9);
    EXPECT_EQ(measure.requests.back().cssWeight, 700);  // Helvetica-Bold
    EXPECT_FALSE(fitTextBox(plain, 1920, 1080, measure.measurer()));  // nothing to change

    Clip large = title("Opening");
    fitTextBox(large, 3840, 2160, measure.measurer());
    EXPECT_EQ(measure.requests.back().pointSize, 192);

    // The default style has a shadow (24 wider); a border adds 4 % of the point size, rounded up, on each side.
    Clip unstyled = title("Opening", std::nullopt);
    fitTextBox(unstyled, 1920, 1080, measure.measurer());
    EXPECT_DOUBLE_EQ(unstyled.transform.width, 428.0 / 1920);
    TextStyle framed;
    framed.fontSize = 100;
    framed.border.enabled = true;
    Clip bordered = title("Opening", framed);
    fitTextBox(bordered, 1920, 1080, measure.measurer());
    EXPECT_DOUBLE_EQ(bordered.transform.width, (8 + 24 + 400 + 4) / 1920.0);
    EXPECT_DOUBLE_EQ(bordered.transform.height, (8 + 110 + 4) / 1080.0);

    // Empty text is measured as a space; a wrap width narrows the layout; a decorated caption
    // without one is laid out on one line.
    TextStyle narrow = plainStyle();
    narrow.wrapWidth = 0.5;
    Clip empty = title("", narrow);
    fitTextBox(empty, 1920, 1080, measure.measurer());
    EXPECT_EQ(measure.requests.back().text, " ");
    EXPECT_EQ(measure.requests.back().maxWidth, 960);
    TextStyle spaced = plainStyle();
    spaced.letterSpacing = 2;
    Clip caption = title("a spoken phrase", spaced);
    caption.captionGroupId = "G";
    fitTextBox(caption, 1920, 1080, measure.measurer());
    EXPECT_FALSE(measure.requests.back().maxWidth);

    Clip picture = makeClip("v", 0, 10);
    EXPECT_FALSE(fitTextBox(picture, 1920, 1080, measure.measurer()));

    // Caps: a box never exceeds 100 canvas sizes; centres stay within -100 ... 100.
    measure.extent = {1e9, 1e9};
    Clip huge = title("x");
    fitTextBox(huge, 1920, 1080, measure.measurer());
    EXPECT_EQ(huge.transform.width, 100);
    EXPECT_EQ(huge.transform.height, 100);
}

TEST(TextBoxFit, ARightAlignedBottomAnchoredTitleGrowsLeftAndUp) {
    Recorder measure;
    TextStyle anchored = plainStyle();
    anchored.alignment = TextStyle::Alignment::right;
    anchored.verticalAnchor = TextStyle::VerticalAnchor::bottom;
    Clip clip = title("Longer now", anchored);
    const double right = clip.transform.centerX + clip.transform.width / 2;
    const double bottom = clip.transform.centerY + clip.transform.height / 2;
    ASSERT_TRUE(fitTextBox(clip, 1920, 1080, measure.measurer()));
    EXPECT_NEAR(clip.transform.centerX + clip.transform.width / 2, right, 1e-12);
    EXPECT_NEAR(clip.transform.centerY + clip.transform.height / 2, bottom, 1e-12);
    EXPECT_GT(clip.transform.width, 0.2);

    anchored.alignment = TextStyle::Alignment::left;
    anchored.verticalAnchor = TextStyle::VerticalAnchor::top;
    Clip left = title("Longer now", anchored);
    const double leftEdge = left.transform.centerX - left.transform.width / 2;
    const double top = left.transform.centerY - left.transform.height / 2;
    fitTextBox(left, 1920, 1080, measure.measurer());
    EXPECT_NEAR(left.transform.centerX - left.transform.width / 2, leftEdge, 1e-12);
    EXPECT_NEAR(left.transform.centerY - left.transform.height / 2, top, 1e-12);
}

class TextRefit : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = {makeTrack("v", {title("Hi")})};
        session->assignTimelines({timeline});
        session->assignActiveTimelineId("T");
        undo->removeAllActions();
    }
    const Clip& live() { return session->activeTimeline().tracks[0].clips[0]; }
};

TEST_F(TextRefit, LiveRefitsKeepTheFirstBeforeStateAndRecordNoUndoStep) {
    const Clip original = live();
    const int64_t renders = session->timelineRenderRevision;
    session->refitTextClipLive("t");  // measured by Pango
    ASSERT_NE(live().transform, original.transform);
    EXPECT_GT(session->timelineRenderRevision, renders);
    EXPECT_FALSE(undo->canUndo());
    ASSERT_TRUE(session->dragBefore.count("t"));
    EXPECT_EQ(session->dragBefore.at("t"), original);
    const double shortWidth = live().transform.width;

    session->editTimelinesInPlace([](std::vector<Timeline>& all) { all[0].tracks[0].clips[0].textContent = "Hi there, everyone"; });
    session->refitTextClipLive("t");
    EXPECT_GT(live().transform.width, shortWidth * 3);
    EXPECT_EQ(session->dragBefore.at("t"), original);  // still the state before the first live change

    session->refitTextClipLive("nobody");
    const Clip settled = live();
    session->refitTextClipLive("t");  // nothing left to fit
    EXPECT_EQ(live(), settled);
}

} // namespace
} // namespace klavora::editor

namespace klavora::editor {
namespace {

// Batch title placement: each track's titles in start order, the frames cleared first when asked,
// requests naming no track skipped, the ids in request order, and a measured, centred box for
// requests without one.
TEST(TitlePlacement, PlacesEachTracksTitlesInStartOrderAndReturnsIdsInRequestOrder) {
    SessionFixture fixture;
    EditorSession& session = *fixture.session;
    Recorder measure;
    session.textMeasurer = measure.measurer();
    Timeline timeline;
    timeline.id = "T";
    timeline.width = 1920;
    timeline.height = 1080;
    timeline.tracks = {makeTrack("v1", {makeClip("old", 0, 100)}), makeTrack("v2", {makeClip("keep", 0, 100)})};
    session.assignTimelines({timeline});
    session.assignActiveTimelineId("T");
    const auto revision = session.projectRevision;

    auto request = [](std::int64_t track, std::int64_t start, std::int64_t length, std::string text) {
        EditorSession::TitleClipRequest r;
        r.trackIndex = track;
        r.startFrame = start;
        r.durationFrames = length;
        r.content = std::move(text);
        r.style = plainStyle();
        return r;
    };
    std::vector<EditorSession::TitleClipRequest> requests = {
        request(0, 60, 20, "second"), request(5, 0, 10, "nowhere"), request(0, 10, 20, "first"),
        request(1, -5, 0, "clamped")};
    requests[3].transform = Transform{0.2, 0.8, 0.3, 0.1, 0, false, false};
    requests[3].opacity = 0.5;
    EXPECT_EQ(EditorSession::groupTitleRequestsByTrack(requests),
              (std::map<std::int64_t, std::vector<std::size_t>>{{0, {0, 2}}, {1, {3}}, {5, {1}}}));

    const auto ids = session.addTitleClips(requests, true, false);
    ASSERT_EQ(ids.size(), 3u);
    const auto& tracks = session.activeTimeline().tracks;
    // Track 0: "old" cut around both titles, the pieces and titles sorted by start.
    std::vector<std::pair<int64_t, std::string>> starts;
    for (const Clip& clip : tracks[0].clips)
        starts.emplace_back(clip.startFrame, clip.textContent.value_or("video"));
    EXPECT_EQ(starts, (std::vector<std::pair<int64_t, std::string>>{
                          {0, "video"}, {10, "first"}, {30, "video"}, {60, "second"}, {80, "video"}}));
    EXPECT_EQ(tracks[0].clips[3].id, ids[0]);
    EXPECT_EQ(tracks[0].clips[1].id, ids[1]);
    const Clip& second = tracks[0].clips[3];
    EXPECT_EQ(second.mediaType, MediaKind::text);
    EXPECT_EQ(second.sourceClipType, MediaKind::text);
    EXPECT_EQ(second.transform, (Transform{0.5, 0.5, 404.0 / 1920, 114.0 / 1080, 0, false, false}));
    // Track 1: the start clamped to 0 and the length to 1; the given box and opacity kept.
    const Clip& pinned = *session.clip(ids[2]);
    EXPECT_EQ(pinned.startFrame, 0);
    EXPECT_EQ(pinned.durationFrames, 1);
    EXPECT_EQ(pinned.transform, *requests[3].transform);
    EXPECT_EQ(pinned.opacity, 0.5);
    EXPECT_GT(session.projectRevision, revision);

    EXPECT_TRUE(session.addTitleClips({}, true, true).empty());
    EXPECT_TRUE(session.addTitleClips({request(-1, 0, 5, "x")}, false, false).empty());
}

}  // namespace
}  // namespace klavora::editor
