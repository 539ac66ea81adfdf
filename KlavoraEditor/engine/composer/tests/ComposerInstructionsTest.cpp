// Layer plans and the frame compositor's instructions: stacking, transitions, nested groups.
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

using namespace klavora::editor::test_support;
using platform::media::AffineTransform;
using platform::media::MediaTime;
using platform::media::Size;

using Recipes = std::vector<std::shared_ptr<const FrameRecipe>>;

Recipes instructionsOf(const ComposedTimeline& composed) {
    Recipes out;
    for (const auto& instruction : composed.videoComposition->instructions)
        out.push_back(std::dynamic_pointer_cast<const FrameRecipe>(instruction));
    return out;
}

std::vector<std::string> layerIds(const FrameRecipe& recipe) {
    std::vector<std::string> ids;
    for (const RenderLayerPlan& layer : recipe.layers) ids.push_back(layer.clip->id);
    return ids;
}

std::vector<std::int64_t> cuts(const Recipes& recipes) {
    std::vector<std::int64_t> out;
    for (const auto& r : recipes) out.push_back(r->time_range.start().convert_scale(30).value());
    if (!recipes.empty()) out.push_back(recipes.back()->time_range.end().convert_scale(30).value());
    return out;
}

const FrameRecipe& at(const Recipes& recipes, std::int64_t frame) {
    for (const auto& r : recipes)
        if (r->time_range.contains(MediaTime(frame, 30))) return *r;
    throw std::runtime_error("no instruction at frame " + std::to_string(frame));
}

TEST(ComposerInstructions, EmptyTimelinesGiveOneBlackInstructionOrNone) {
    Timeline tl = timeline({});
    auto recipes = TimelineComposer::makeVideoInstructions(tl, {}, {}, {}, TimelineComposer::noTimeline(),
                                                           MediaTime(90, 30), {1920, 1080});
    ASSERT_EQ(recipes.size(), 1u);
    EXPECT_TRUE(recipes[0]->layers.empty());
    EXPECT_EQ(recipes[0]->time_range.end(), MediaTime(3, 1));
    EXPECT_TRUE(TimelineComposer::makeVideoInstructions(tl, {}, {}, {}, TimelineComposer::noTimeline(), MediaTime::zero(),
                                                        {1920, 1080})
                    .empty());
}

TEST(ComposerInstructions, TheFirstTrackIsDrawnOnTopAndHiddenTracksNotAtAll) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip title = videoClip("title", "", 10, 20);
    title.mediaType = MediaKind::text;
    title.textContent = "Hello";
    Track hidden = track(MediaKind::video, {videoClip("hidden", "m", 0, 90)});
    hidden.hidden = true;
    Timeline tl = timeline({track(MediaKind::video, {videoClip("top", "m", 0, 60), videoClip("overlap", "m", 30, 60), title}),
                            track(MediaKind::video, {videoClip("bottom", "m", 0, 90)}), hidden});
    ComposedTimeline composed = compose(tl, services);
    const Recipes recipes = instructionsOf(composed);
    EXPECT_EQ(layerIds(at(recipes, 15)), (std::vector<std::string>{"bottom", "top", "title"}));
    EXPECT_EQ(layerIds(at(recipes, 70)), (std::vector<std::string>{"bottom"}));
    EXPECT_TRUE(platform::media::validate(*composed.videoComposition, *composed.composition).empty());
    const FrameRecipe& first = at(recipes, 15);
    EXPECT_EQ(first.required_source_track_ids.size(), 2u);
    EXPECT_EQ(first.fps, 30);
    EXPECT_EQ(first.pixelSize, (Size{1920, 1080}));
}

TEST(ComposerInstructions, OfflineClipsDoNotCoverTheirTrack) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Timeline tl = timeline({track(MediaKind::video, {videoClip("gone", "missing", 0, 60), videoClip("shown", "m", 30, 60)})});
    const Recipes recipes = instructionsOf(compose(tl, services));
    EXPECT_TRUE(at(recipes, 10).layers.empty());
    EXPECT_EQ(layerIds(at(recipes, 40)), (std::vector<std::string>{"shown"}));
}

struct TransitionCase {
    TransitionKind kind;
    std::int64_t length;
    std::int64_t outgoingSpare;  // source frames after the outgoing clip
    std::vector<std::string> layersAtStart;
    std::int64_t effective;
    std::vector<std::int64_t> cuts;
};

TEST(ComposerInstructions, TransitionsAddHandleAndDipLayers) {
    const TransitionCase cases[] = {
        {TransitionKind::crossDissolve, 12, 100, {"b#transition-handle", "b"}, 12, {0, 60, 72, 120}},
        {TransitionKind::dipToBlack, 20, 100, {"b#transition-color", "b#transition-handle", "b"}, 20, {0, 60, 70, 80, 120}},
        {TransitionKind::dipToWhite, 20, 4, {"b#transition-color", "b#transition-handle", "b"}, 8, {0, 60, 64, 68, 120}},
        {TransitionKind::crossDissolve, 12, 4, {"b#transition-handle", "b"}, 4, {0, 60, 64, 120}},
    };
    for (const TransitionCase& c : cases) {
        TestComposerServices services;
        services.addMovie("m", 100);
        Clip a = videoClip("a", "m", 0, 60);
        a.trimEndFrame = c.outgoingSpare;
        Clip b = videoClip("b", "m", 60, 60);
        b.incomingTransition = Transition{c.kind, c.length, {}};
        const Recipes recipes = instructionsOf(compose(timeline({track(MediaKind::video, {a, b})}), services));
        EXPECT_EQ(cuts(recipes), c.cuts) << transitionKindString(c.kind);
        const FrameRecipe& start = at(recipes, 60);
        ASSERT_EQ(layerIds(start), c.layersAtStart) << transitionKindString(c.kind);
        const RenderLayerPlan& incoming = start.layers.back();
        ASSERT_TRUE(incoming.transitionRole);
        EXPECT_EQ(incoming.transitionRole->kind, TransitionLayerRole::Kind::incoming);
        EXPECT_EQ(incoming.transitionRole->transition.durationFrames, c.effective);
        const RenderLayerPlan& handle = start.layers[start.layers.size() - 2];
        EXPECT_EQ(handle.transitionRole->kind, TransitionLayerRole::Kind::outgoing);
        if (c.kind != TransitionKind::crossDissolve) {
            const auto& color = std::get<RenderLayerPlan::SolidColorSource>(start.layers[0].source);
            EXPECT_EQ(color.red, c.kind == TransitionKind::dipToWhite ? 1 : 0);
        }
    }
}

TEST(ComposerInstructions, TransitionsWithoutAPredecessorOrLongerThanTheClip) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip first = videoClip("first", "m", 0, 30);
    first.incomingTransition = Transition{TransitionKind::dipToBlack, 60, {}};
    const Recipes recipes = instructionsOf(compose(timeline({track(MediaKind::video, {first})}), services));
    EXPECT_EQ(layerIds(at(recipes, 0)), (std::vector<std::string>{"first#transition-color", "first"}));
    EXPECT_EQ(at(recipes, 0).layers.back().transitionRole->transition.durationFrames, 30);
}

TEST(ComposerInstructions, NestedClipsAreCutWhereTheirContentChanges) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip solid = videoClip("red", "", 30, 30);
    solid.solidColorHex = "#FF0000";
    std::map<std::string, Timeline> nested{
        {"child", timeline({track(MediaKind::video, {videoClip("x", "m", 0, 30), solid, videoClip("y", "m", 60, 30)})})}};
    Clip carrier = videoClip("n", "child", 0, 90);
    carrier.mediaType = MediaKind::sequence;
    ComposedTimeline composed = compose(timeline({track(MediaKind::video, {carrier})}), services, nested);
    const Recipes recipes = instructionsOf(composed);
    EXPECT_EQ(cuts(recipes), (std::vector<std::int64_t>{0, 30, 60, 90}));
    const auto& group = std::get<RenderLayerPlan::GroupSource>(at(recipes, 40).layers.at(0).source);
    ASSERT_EQ(group.children.size(), 1u);
    EXPECT_EQ(group.children[0].clip->id, "n/red");
    EXPECT_EQ(group.canvas, (Size{1920, 1080}));
    const auto& last = std::get<RenderLayerPlan::GroupSource>(at(recipes, 70).layers.at(0).source);
    ASSERT_EQ(last.children.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RenderLayerPlan::TrackSource>(last.children[0].source));
    // The group asks for the nested lane's frames.
    EXPECT_EQ(at(recipes, 70).required_source_track_ids.size(), 1u);

    // Without a resolver the nested clip shows nothing but still covers its span.
    auto blind = TimelineComposer::makeVideoInstructions(timeline({track(MediaKind::video, {carrier})}),
                                                         composed.trackMappings, {}, {}, TimelineComposer::noTimeline(),
                                                         MediaTime(90, 30), {1920, 1080});
    ASSERT_EQ(blind.size(), 1u);
    EXPECT_TRUE(blind[0]->layers.empty());
}

TEST(ComposerInstructions, SolidColorPlansDefaultToTheCanvas) {
    Clip clip = videoClip("s", "", 0, 30);
    clip.solidColorHex = "#FF0000";
    auto plan = TimelineComposer::solidColorPlan(clip, std::nullopt, {1919.6, 1080});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->natSize, (Size{1919, 1080}));
    const auto& color = std::get<RenderLayerPlan::SolidColorSource>(plan->source);
    EXPECT_EQ(color.red, 1);
    EXPECT_EQ(color.green, 0);
    clip.solidColorWidth = 100;
    EXPECT_EQ(TimelineComposer::solidColorPlan(clip, std::nullopt, {1920, 1080})->natSize, (Size{100, 1080}));
    clip.solidColorHex = "red";
    EXPECT_FALSE(TimelineComposer::solidColorPlan(clip, std::nullopt, {1920, 1080}));
}

TEST(ComposerInstructions, CanvasTransformPlacesFlipsAndTurnsAboutTheCentre) {
    Transform full;
    EXPECT_TRUE(TimelineComposer::canvasTransform(full, {1920, 1080}, {1920, 1080}).is_identity());
    Transform flipped;
    flipped.flipHorizontal = true;
    EXPECT_EQ(TimelineComposer::canvasTransform(flipped, {1920, 1080}, {1920, 1080}),
              (AffineTransform{-1, 0, 0, 1, 1920, 0}));
    Transform half;
    half.width = 0.5;
    half.height = 0.5;
    half.centerX = 0.25;
    half.centerY = 0.25;
    half.rotation = 90;
    const AffineTransform m = TimelineComposer::canvasTransform(half, {1920, 1080}, {1920, 1080});
    const auto centre = m.apply(platform::media::Point{960, 540});
    EXPECT_NEAR(centre.x, 480, 1e-9);
    EXPECT_NEAR(centre.y, 270, 1e-9);
}

}  // namespace
}  // namespace klavora::editor
