// The session edits behind library items: effects and transitions given to clips, and solid
// colour clips placed on lanes.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

struct LibraryDrops : ::testing::Test {
    SessionFixture f;
    EditorSession& s = *f.session;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> events;

    void SetUp() override {
        s.usageRecorder = [this](const std::string& event, const std::map<std::string, std::string>& properties) {
            events.emplace_back(event, properties);
        };
        s.editActiveTimeline([](Timeline& t) {
            t.tracks = {makeTrack("v", {makeClip("c", 0, 60), makeClip("short", 60, 10), makeClip("empty", 70, 0)}),
                        makeTrack("a", {makeClip("s", 0, 60, MediaKind::audio)}, MediaKind::audio)};
        });
    }
    const Clip& clip(const std::string& id) { return *s.findClip(id); }
};

Effect effectOf(const std::string& type, bool enabled) {
    Effect effect = makeDefaultEffect(*EffectRule::find(type));
    effect.enabled = enabled;
    return effect;
}

TEST_F(LibraryDrops, EffectsAreAddedInTheirPlaceOrTurnedBackOn) {
    s.editActiveTimeline([](Timeline& t) {
        t.tracks[0].clips[0].effects = std::vector<Effect>{effectOf("grade.exposure", true), effectOf("finish.glow", true)};
    });
    ASSERT_TRUE(s.applyLibraryEffect("defocus.gaussian", {{"blurRadius", 7}}, {"c", "s"}, "Add Gaussian Blur"));
    const auto& effects = *clip("c").effects;
    ASSERT_EQ(effects.size(), 3u);
    EXPECT_EQ(effects[1].type, "defocus.gaussian") << "in the catalogue's order, not at the end";
    EXPECT_EQ(effects[1].params.at("blurRadius").value, 7);
    EXPECT_FALSE(clip("s").effects) << "sound clips take no effect";
    EXPECT_EQ(f.undo->undoActionName(), "Add Gaussian Blur");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<std::string, std::map<std::string, std::string>>{"effectAdded", {{"effect", "defocus.gaussian"}}}));
    EXPECT_EQ(s.inspectorRevealRequest().destination, InspectorDestination::effects);

    const std::size_t steps = f.undo->undoCount();
    EXPECT_FALSE(s.applyLibraryEffect("defocus.gaussian", {}, {"c"}, "Add Gaussian Blur")) << "already on";
    EXPECT_FALSE(s.applyLibraryEffect("no.such.rule", {}, {"c"}, "Add Nothing"));
    EXPECT_EQ(f.undo->undoCount(), steps);

    s.editActiveTimeline([](Timeline& t) { (*t.tracks[0].clips[0].effects)[2].enabled = false; });
    ASSERT_TRUE(s.applyLibraryEffect("finish.glow", {}, {"c"}, "Add Glow"));
    EXPECT_TRUE((*clip("c").effects)[2].enabled);
    EXPECT_EQ(clip("c").effects->size(), 3u);
    EXPECT_EQ(f.undo->undoActionName(), "Add Glow");
}

TEST_F(LibraryDrops, TransitionsKeepTheirLengthWithinTheClip) {
    ASSERT_TRUE(s.applyLibraryTransition(TransitionKind::push, {"c", "short", "empty", "s"}, "Set Push"));
    EXPECT_EQ(clip("c").incomingTransition->durationFrames, 15);
    EXPECT_EQ(clip("short").incomingTransition->durationFrames, 10);
    EXPECT_EQ(clip("empty").incomingTransition->durationFrames, 1);
    EXPECT_FALSE(clip("s").incomingTransition);
    EXPECT_EQ(f.undo->undoActionName(), "Set Push");
    EXPECT_EQ(events.back().second.at("kind"), "push");

    s.editActiveTimeline([](Timeline& t) {
        t.tracks[0].clips[0].incomingTransition->durationFrames = 12;
        t.tracks[0].clips[0].incomingTransition->params = {{"angle", 90}};
    });
    EXPECT_FALSE(s.applyLibraryTransition(TransitionKind::push, {"c"}, "Set Push")) << "the same kind changes nothing";
    ASSERT_TRUE(s.applyLibraryTransition(TransitionKind::crossZoom, {"c"}, "Set Cross Zoom"));
    EXPECT_EQ(clip("c").incomingTransition->durationFrames, 12);
    EXPECT_TRUE(clip("c").incomingTransition->params.empty());

    const std::size_t recorded = events.size();
    ASSERT_TRUE(s.applyLibraryTransition(std::nullopt, {"c"}, "Remove Transition"));
    EXPECT_FALSE(clip("c").incomingTransition);
    EXPECT_EQ(f.undo->undoActionName(), "Remove Transition");
    EXPECT_FALSE(s.applyLibraryTransition(std::nullopt, {"c"}, "Remove Transition"));
    EXPECT_EQ(events.size(), recorded) << "removing records no usage";
}

TEST_F(LibraryDrops, SolidColourClipsFitTheCanvasAndReplaceWhatLayThere) {
    s.editActiveTimeline([](Timeline& t) {
        t.width = 1920;
        t.height = 1080;
    });
    const auto id = s.placeSolidColorClip(0, false, 30, 50, 1080, 1920, "ff8800", "");
    ASSERT_TRUE(id);
    const Clip& solid = clip(*id);
    EXPECT_EQ(solid.solidColorHex, "FF8800");
    EXPECT_EQ(solid.solidColorName, "Solid Color");
    EXPECT_EQ((std::pair{solid.solidColorWidth, solid.solidColorHeight}),
              (std::pair<std::optional<int64_t>, std::optional<int64_t>>{1080, 1920}));
    EXPECT_DOUBLE_EQ(solid.transform.width, 0.31640625);
    EXPECT_DOUBLE_EQ(solid.transform.height, 1);
    EXPECT_EQ(solid.mediaType, MediaKind::image);
    EXPECT_EQ(clip("c").durationFrames, 30) << "overwritten from frame 30";
    EXPECT_FALSE(s.findClip("short")) << "covered entirely";

    const auto fresh = s.placeSolidColorClip(0, true, 0, 10, 1920, 1080, "000", "Night");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(s.activeTimeline().tracks.size(), 3u);
    EXPECT_EQ(s.activeTimeline().tracks[0].clips[0].id, *fresh);
    EXPECT_DOUBLE_EQ(clip(*fresh).transform.width, 1);
    EXPECT_FALSE(s.placeSolidColorClip(7, false, 0, 10, 1920, 1080, "000", "Nowhere"));
}

}  // namespace
}  // namespace klavora::editor
