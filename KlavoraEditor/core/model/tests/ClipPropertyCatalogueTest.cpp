#include "KlavoraEditor/core/model/ClipPropertyCatalogue.h"

#include "KlavoraEditor/core/model/tests/TestSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::makeClip;
using test_support::makeTimeline;
using test_support::makeTrack;
using test_support::TestSession;
namespace CP = ClipProperty;

TEST(CatalogueEdits, TransitionDrop) {
    struct Case {
        const char* name;
        Clip clip;
        std::optional<TransitionKind> kind;
        std::optional<Transition> expected;
    };
    Clip video = makeClip("v", 0, 100);
    Clip oneFrame = makeClip("v", 0, 1);
    Clip withPush = video;
    withPush.incomingTransition = Transition{TransitionKind::push, 30, {{"angle", 90}, {"bad", NAN}}};
    Clip audio = makeClip("a", 0, 100, MediaKind::audio);
    for (const auto& c : std::vector<Case>{
             {"new default length", video, TransitionKind::crossDissolve, Transition{TransitionKind::crossDissolve, 15, {}}},
             {"one-frame clip", oneFrame, TransitionKind::dipToBlack, Transition{TransitionKind::dipToBlack, 1, {}}},
             {"same kind keeps finite params", withPush, TransitionKind::push, Transition{TransitionKind::push, 30, {{"angle", 90}}}},
             {"other kind drops params", withPush, TransitionKind::whipPan, Transition{TransitionKind::whipPan, 30, {}}},
             {"no kind removes", withPush, std::nullopt, std::nullopt},
             {"audio unchanged", audio, TransitionKind::push, std::nullopt},
         }) {
        Clip clip = c.clip;
        CP::transitionDropEdit(c.kind)(clip);
        EXPECT_EQ(clip.incomingTransition, c.expected) << c.name;
    }
}

TEST(CatalogueEdits, EffectDropKeepsCanonicalOrder) {
    const std::vector<std::string> order = {"grade.exposure", "texture.sharpen", "finish.shadow"};
    EXPECT_EQ(CP::effectInsertionIndex({}, "finish.shadow", order), 0u);
    std::vector<Effect> effects = {{"1", "grade.exposure", true, {}, 1}, {"2", "finish.shadow", true, {}, 1},
                                   {"3", "custom.thing", true, {}, 1}};
    EXPECT_EQ(CP::effectInsertionIndex(effects, "texture.sharpen", order), 1u);
    EXPECT_EQ(CP::effectInsertionIndex(effects, "unknown", order), 3u);

    Clip clip = makeClip("v", 0, 10);
    clip.effects = effects;
    clip.effects->at(1).enabled = false;
    CP::effectDropEdit(Effect{"", "finish.shadow", true, {}, 2}, order)(clip);
    EXPECT_EQ(clip.effects->size(), 3u);
    EXPECT_TRUE(clip.effects->at(1).enabled);
    CP::effectDropEdit(Effect{"", "texture.sharpen", true, {}, 2}, order)(clip);
    EXPECT_EQ(clip.effects->at(1).type, "texture.sharpen");
    EXPECT_EQ(clip.effects->at(1).id.size(), 36u);
    Clip text = makeClip("t", 0, 10, MediaKind::text);
    CP::effectDropEdit(Effect{"", "finish.shadow", true, {}, 2}, order)(text);
    EXPECT_FALSE(text.effects);
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clip keyed = makeClip("k", 100, 50);
        keyed.positionTrack = PairSeries{{{0, {0.1, 0.1}, Interpolation::linear}}};
        Clip caption = makeClip("c", 0, 50, MediaKind::text);
        caption.transform.height = 0.2;
        session.timelines = {makeTimeline("T", {makeTrack("V", MediaKind::video, {makeClip("v", 0, 100), keyed}),
                                                makeTrack("X", MediaKind::text, {caption})})};
        session.activeTimelineId = "T";
    }
    TestSession session;
};

TEST_F(CatalogueTest, PositionFieldsMoveTheCornerAndRenameTheStep) {
    session.clip(0, 0).transform.width = 0.5;
    CP::commitPosition(session, {"v"}, 0.1, std::nullopt);
    EXPECT_DOUBLE_EQ(session.clip(0, 0).transform.centerX, 0.35);
    EXPECT_DOUBLE_EQ(session.clip(0, 0).transform.centerY, 0.5);
    EXPECT_EQ(session.undo->undoActionName(), "Set Position");

    session.playheadFrame = 10;  // outside the keyed clip
    CP::commitPosition(session, {"k"}, 0.3, 0.3);
    EXPECT_EQ(session.undo->undoCount(), 1u);
    session.playheadFrame = 110;
    CP::commitPosition(session, {"k"}, 0.3, std::nullopt);
    const auto& keys = session.clip(0, 1).positionTrack->keyframes;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_DOUBLE_EQ(keys[1].value.a, 0.3);
    EXPECT_NEAR(keys[1].value.b, 0.1, 1e-12);
}

TEST_F(CatalogueTest, CaptionPlacementAndOpacitySliders) {
    CP::applyEdit(session, {"c", "v"}, CP::captionAnchorEdit(session, TextStyle::VerticalAnchor::bottom, 0.9, 1920, 1080));
    EXPECT_DOUBLE_EQ(session.clip(1, 0).transform.centerY, 0.8);
    EXPECT_EQ(session.clip(1, 0).textStyle->verticalAnchor, TextStyle::VerticalAnchor::bottom);
    EXPECT_DOUBLE_EQ(session.clip(0, 0).transform.centerY, 0.5);
    CP::applyEdit(session, {"c"}, CP::captionPlacementEdit(session, CaptionPlacement::top, 1920, 1080));
    EXPECT_DOUBLE_EQ(session.clip(1, 0).transform.centerY, 0.2);

    session.clip(0, 0).opacityTrack = ScalarSeries{{{0, 0.5, Interpolation::linear}}};
    session.clip(1, 0).opacityTrack = ScalarSeries{{{0, 0.5, Interpolation::linear}}};
    CP::commitCaptionOpacityPercent(session, {"v"}, 100);
    CP::commitTextOpacity(session, {"c"}, 1);
    EXPECT_FALSE(session.clip(0, 0).opacityTrack);
    EXPECT_TRUE(session.clip(1, 0).opacityTrack);
}

} // namespace
} // namespace klavora::editor
