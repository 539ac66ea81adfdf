// Text boxes follow their text: the measured size with its allowances, the anchored edge kept, and
// the live refit of the text inspector that waits for its commit.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using platform::textlayout::TextExtent;
using platform::textlayout::TextLayoutRequest;
using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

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
