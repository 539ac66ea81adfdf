// The layer stack on synthetic source frames: which layers are drawn, with what opacity, where, and
// how transitions, masks, blends and the finish effects shape them.

#include "KlavoraEditor/engine/render/ClipEffectsRenderer.h"
#include "KlavoraEditor/engine/render/FrameCompositor.h"
#include "KlavoraEditor/engine/render/ImageOperations.h"
#include "KlavoraEditor/engine/render/LayerGeometry.h"
#include "KlavoraEditor/engine/render/LayerStackRenderer.h"
#include "KlavoraEditor/engine/render/TransitionRoleRenderer.h"

#include <gtest/gtest.h>

namespace klavora::editor::render {
namespace {

using platform::media::Size;
using platform::media::VideoFrame;

constexpr Size kCanvas{100, 50};

TileWorkers& workers() {
    static TileWorkers pool(2);
    return pool;
}

std::shared_ptr<VideoFrame> flatFrame(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto f = std::make_shared<VideoFrame>();
    f->width = w;
    f->height = h;
    f->stride = w * 4;
    for (int i = 0; i < w * h; ++i) f->pixels.insert(f->pixels.end(), {b, g, r, 255});
    return f;
}

RenderLayerPlan trackLayer(std::int32_t track, Clip clip, Size nat = kCanvas) {
    return RenderLayerPlan{RenderLayerPlan::TrackSource{track}, std::make_shared<const Clip>(std::move(clip)), nat, {},
                           std::nullopt};
}

Clip clipAt(std::int64_t start, std::int64_t duration) {
    Clip c;
    c.id = "c" + std::to_string(start);
    c.startFrame = start;
    c.durationFrames = duration;
    return c;
}

struct Stack {
    std::map<std::int32_t, std::shared_ptr<VideoFrame>> frames;
    RgbaImage draw(const std::vector<RenderLayerPlan>& layers, std::int64_t frame, bool activeOnly = false) {
        LayerStackRenderer renderer(workers());
        return renderer.composeLayers(
            layers, blackCanvas(kCanvas), frame, activeOnly,
            [this](std::int32_t id) -> std::shared_ptr<const VideoFrame> {
                auto it = frames.find(id);
                return it == frames.end() ? nullptr : it->second;
            },
            kCanvas);
    }
};

TEST(LayerGeometry, OpacityFadesAndTransitions) {
    Clip c = clipAt(0, 40);
    c.fadeInFrames = 10;
    EXPECT_DOUBLE_EQ(layerOpacity(c, 5), 0.5);
    EXPECT_DOUBLE_EQ(layerOpacity(c, 2), 0.2);
    c.fadeInInterpolation = Interpolation::smooth;
    EXPECT_NEAR(layerOpacity(c, 2), 0.104, 1e-12);
    EXPECT_DOUBLE_EQ(layerOpacity(c, 41), 0.0);  // past the end with a fade
    Clip plain = clipAt(0, 40);
    EXPECT_DOUBLE_EQ(layerOpacity(plain, 41), 1.0);
    Clip dip = clipAt(0, 40);
    dip.incomingTransition = Transition{TransitionKind::dipToWhite, 20, {}};
    EXPECT_DOUBLE_EQ(layerOpacity(dip, 10), 0.0);
    EXPECT_DOUBLE_EQ(layerOpacity(dip, 20), 1.0);
    Clip push = clipAt(0, 40);
    push.incomingTransition = Transition{TransitionKind::push, 20, {}};
    EXPECT_DOUBLE_EQ(layerOpacity(push, 1), 1.0);
}

TEST(LayerGeometry, CropNeverEmptyAndFollowsTheDisplayedPicture) {
    Clip c = clipAt(0, 10);
    c.crop = Crop{0.6, 0, 0.6, 0};
    auto rect = layerCropRect(trackLayer(1, c), 0);
    ASSERT_TRUE(rect);
    EXPECT_DOUBLE_EQ(rect->width, 1.0);
    // A stored 50x100 frame shown turned a quarter (displayed 100x50): the top tenth of the displayed
    // picture is a side strip of the stored frame.
    Clip top = clipAt(0, 10);
    top.crop = Crop{0, 0.1, 0, 0};
    RenderLayerPlan turned = trackLayer(1, top, {100, 50});
    turned.preferredTransform = platform::media::AffineTransform{0, 1, -1, 0, 50, 0};
    rect = layerCropRect(turned, 0);
    ASSERT_TRUE(rect);
    EXPECT_NEAR(rect->height, 100, 1e-9);
    EXPECT_NEAR(rect->width, 45, 1e-9);
}

TEST(LayerStack, DrawsLayersInOrderAndSkipsWhatCannotBeDrawn) {
    Stack stack;
    stack.frames[1] = flatFrame(100, 50, 255, 0, 0);
    stack.frames[3] = flatFrame(100, 50, 0, 0, 255);
    Clip small = clipAt(0, 10);
    small.transform = Transform{0.25, 0.5, 0.5, 1, 0, false, false};
    // Red full frame, a missing source, blue on the left half.
    const RgbaImage out = stack.draw({trackLayer(1, clipAt(0, 10)), trackLayer(2, clipAt(0, 10)), trackLayer(3, small)}, 5);
    EXPECT_FLOAT_EQ(out.at(10, 25).b, 1);
    EXPECT_FLOAT_EQ(out.at(90, 25).r, 1);
    // Negative opacity skips; above 1 draws opaque.
    Clip negative = clipAt(0, 10);
    negative.opacity = -0.5;
    Clip strong = clipAt(0, 10);
    strong.opacity = 3;
    EXPECT_FLOAT_EQ(stack.draw({trackLayer(1, negative)}, 5).at(50, 25).r, 0);
    EXPECT_FLOAT_EQ(stack.draw({trackLayer(1, strong)}, 5).at(50, 25).r, 1);
}

TEST(LayerStack, PlainFillIgnoresTheClipsLook) {
    Stack stack;
    Clip c = clipAt(0, 10);
    c.opacity = 0.1;
    c.blendMode = BlendMode::multiply;
    RenderLayerPlan fill{RenderLayerPlan::SolidColorSource{0, 1, 0}, std::make_shared<const Clip>(c), {}, {},
                         std::nullopt};
    const RgbaImage out = stack.draw({fill}, 100);
    EXPECT_FLOAT_EQ(out.at(0, 0).g, 1);
    EXPECT_FLOAT_EQ(out.at(99, 49).g, 1);
}

TEST(LayerStack, BlendModeOpacityFadesBetweenBeforeAndAfter) {
    Stack stack;
    stack.frames[1] = flatFrame(100, 50, 200, 200, 200);
    stack.frames[2] = flatFrame(100, 50, 100, 100, 100);
    Clip top = clipAt(0, 10);
    top.blendMode = BlendMode::multiply;
    top.opacity = 0.5;
    const RgbaImage out = stack.draw({trackLayer(1, clipAt(0, 10)), trackLayer(2, top)}, 0);
    const double below = 200 / 255.0;
    const double multiplied = below * (100 / 255.0);
    EXPECT_NEAR(out.at(50, 25).r, (below + multiplied) / 2, 1e-5);
}

TEST(LayerStack, GroupsDrawOnlyActiveChildrenOnTheirOwnCanvas) {
    Stack stack;
    stack.frames[1] = flatFrame(100, 50, 255, 255, 255);
    RenderLayerPlan group{RenderLayerPlan::GroupSource{{trackLayer(1, clipAt(50, 10))}, kCanvas},
                          std::make_shared<const Clip>(clipAt(0, 100)), kCanvas, {}, std::nullopt};
    EXPECT_FLOAT_EQ(stack.draw({group}, 10).at(50, 25).r, 0);   // child not started: black, opaque
    EXPECT_FLOAT_EQ(stack.draw({group}, 10).at(50, 25).a, 1);
    EXPECT_FLOAT_EQ(stack.draw({group}, 55).at(50, 25).r, 1);
    group.source = RenderLayerPlan::GroupSource{{trackLayer(1, clipAt(0, 100))}, Size{0, 50}};
    stack.frames[2] = flatFrame(100, 50, 0, 0, 255);
    EXPECT_FLOAT_EQ(stack.draw({trackLayer(2, clipAt(0, 100)), group}, 10).at(50, 25).b, 1);
}

TEST(LayerStack, FlipKeepsTheBoxAndPushMovesByTheCanvas) {
    Stack stack;
    stack.frames[1] = flatFrame(100, 50, 255, 0, 0);
    Clip box = clipAt(0, 100);
    box.transform = Transform{0.25, 0.5, 0.5, 1, 0, true, false};
    const RgbaImage flipped = stack.draw({trackLayer(1, box)}, 0);
    EXPECT_FLOAT_EQ(flipped.at(10, 25).r, 1);
    EXPECT_FLOAT_EQ(flipped.at(80, 25).r, 0);

    Clip entering = clipAt(0, 100);
    entering.incomingTransition = Transition{TransitionKind::push, 10, {{"direction", 0}}};
    RenderLayerPlan incoming = trackLayer(1, entering);
    incoming.transitionRole = TransitionLayerRole{TransitionLayerRole::Kind::incoming, *entering.incomingTransition};
    const auto atStart = transitionMovement(incoming, 0, kCanvas);
    EXPECT_DOUBLE_EQ(atStart.tx, 100);  // one canvas width to the right
    EXPECT_DOUBLE_EQ(transitionMovement(incoming, 10, kCanvas).tx, 0);  // past the transition: at rest
    RenderLayerPlan outgoing = incoming;
    outgoing.transitionRole->kind = TransitionLayerRole::Kind::outgoing;
    EXPECT_DOUBLE_EQ(transitionMovement(outgoing, 9, kCanvas).tx, -90);
    const RgbaImage half = stack.draw({incoming}, 5);
    EXPECT_FLOAT_EQ(half.at(25, 25).r, 0);
    EXPECT_FLOAT_EQ(half.at(75, 25).r, 1);
}

TEST(LayerStack, TransitionParametersAndZoom) {
    Transition t{TransitionKind::crossZoom, 10, {{"intensity", 2}, {"unknown", 5}}};
    const auto params = resolvedTransitionParameters(t);
    EXPECT_EQ(params.size(), 1u);
    Clip c = clipAt(0, 100);
    RenderLayerPlan out = trackLayer(1, c);
    out.transitionRole = TransitionLayerRole{TransitionLayerRole::Kind::outgoing, t};
    // Outgoing at the last transition frame: 1 − 0.12·2·0.9.
    EXPECT_NEAR(transitionMovement(out, 9, kCanvas).a, 1 - 0.24 * 0.9, 1e-12);
    RenderLayerPlan in = out;
    in.transitionRole->kind = TransitionLayerRole::Kind::incoming;
    EXPECT_NEAR(transitionMovement(in, 0, kCanvas).a, 1.36, 1e-12);
    Transition push{TransitionKind::push, 10, {{"direction", 2.6}}};
    EXPECT_DOUBLE_EQ(resolvedTransitionParameters(push).at("direction"), 2.6);
}

TEST(LayerStack, MasksKeepTheInsideOrTheOutside) {
    Stack stack;
    stack.frames[1] = flatFrame(100, 50, 255, 255, 255);
    Clip masked = clipAt(0, 10);
    masked.mask = Mask{MaskShape::rectangle, 0.5, 0.5, 0.5, 0.5, 0, false, 1, 0};
    RgbaImage out = stack.draw({trackLayer(1, masked)}, 0);
    EXPECT_FLOAT_EQ(out.at(50, 25).r, 1);
    EXPECT_FLOAT_EQ(out.at(5, 5).r, 0);
    masked.mask->inverted = true;
    masked.mask->strength = 0.5;
    out = stack.draw({trackLayer(1, masked)}, 0);
    EXPECT_NEAR(out.at(50, 25).r, 0.5, 1e-5);  // inside at half
    EXPECT_FLOAT_EQ(out.at(5, 5).r, 1);        // outside unchanged
    masked.mask = Mask{MaskShape::ellipse, 0.5, 0.5, 1, 0, 0, false, 1, 0};  // zero height keeps a strip
    out = stack.draw({trackLayer(1, masked)}, 0);
    EXPECT_GT(out.at(50, 25).r, 0);
}

TEST(LayerStack, MotionBlurSamplesAndDropShadow) {
    EXPECT_EQ(motionBlurSampleCount(0.4), 0);
    EXPECT_EQ(motionBlurSampleCount(3), 4);
    EXPECT_EQ(motionBlurSampleCount(30), 32);
    Clip still = clipAt(0, 10);
    Effect blur;
    blur.type = "finish.motionBlur";
    blur.params["shutterAngle"].value = 180;
    still.effects = std::vector<Effect>{blur};
    const RgbaImage picture = solidColor({1, 1, 1, 1}, {0, 0, 100, 50});
    EXPECT_FALSE(motionBlurredImage(picture, trackLayer(1, still), 0, 0.5, {}, kCanvas, {0, 0, 100, 50}, workers()));

    Effect off = blur;
    off.type = "finish.shadow";
    off.params.clear();
    off.params["opacity"].value = 0;
    Effect on = off;
    on.params["opacity"].value = 80;
    on.params["offsetX"].value = 10;
    Clip shaded = clipAt(0, 10);
    shaded.effects = std::vector<Effect>{on, off};
    auto settings = finishSettings(shaded, 0);
    ASSERT_TRUE(settings.shadow);
    EXPECT_DOUBLE_EQ(settings.shadow->number("opacity"), 80);
    // On a 2160-pixel-high canvas an offset of 10 moves the shadow 20 pixels.
    EffectValues values;
    values.values = {{"opacity", 100}, {"offsetX", 10}, {"offsetY", 0}, {"blurRadius", 0}};
    const RgbaImage placed = solidColor({1, 1, 1, 1}, {0, 0, 10, 10});
    const RgbaImage withShadow = dropShadow(values, placed, 2160, workers());
    EXPECT_FLOAT_EQ(withShadow.at(25, 5).a, 1);
    EXPECT_FLOAT_EQ(withShadow.at(25, 5).r, 0);
    EXPECT_FLOAT_EQ(withShadow.at(31, 5).a, 0);
}

TEST(FrameCompositorCore, FrameIndexAndColourSource) {
    using platform::media::MediaTime;
    EXPECT_EQ(FrameCompositor::frameIndex(MediaTime(5, 60), 30), 3);  // 2.5 frames round up
    EXPECT_EQ(FrameCompositor::frameIndex(MediaTime(-5, 1), 30), 0);
    EXPECT_EQ(FrameCompositor::frameIndex(MediaTime(100'000'000, 1), 30), 100'000'000);

    auto lower = flatFrame(4, 4, 0, 0, 0);
    lower->color = platform::media::ColorDescription{"bt2020", "smpte2084", "bt2020nc"};
    auto upper = flatFrame(4, 4, 0, 0, 0);
    upper->color = platform::media::ColorDescription{"bt709", "bt709", "bt709"};
    Clip faded = clipAt(0, 10);
    faded.opacity = 0;
    SourceFrameLookup lookup = [&](std::int32_t id) -> std::shared_ptr<const VideoFrame> {
        return id == 1 ? lower : upper;
    };
    EXPECT_EQ(FrameCompositor::topmostSourceFrame({trackLayer(1, clipAt(0, 10)), trackLayer(2, clipAt(0, 10))}, 0, lookup),
              upper);
    EXPECT_EQ(FrameCompositor::topmostSourceFrame({trackLayer(1, clipAt(0, 10)), trackLayer(2, faded)}, 0, lookup),
              lower);

    // Only colour fills and text: BT.709, and a non-recipe instruction passes its first frame through.
    FrameCompositor compositor(std::make_shared<TileWorkers>(1));
    platform::media::FrameRequest request;
    RenderLayerPlan fill{RenderLayerPlan::SolidColorSource{1, 0, 0}, std::make_shared<const Clip>(clipAt(0, 10)), {},
                         {}, std::nullopt};
    request.instruction = std::make_shared<FrameRecipe>(platform::media::MediaTimeRange(MediaTime(0, 30), MediaTime(10, 30)),
                                                        std::vector<RenderLayerPlan>{fill}, 30, Size{8, 4});
    auto drawn = compositor.render(request);
    ASSERT_TRUE(drawn->color);
    EXPECT_EQ(*drawn->color, platform::media::ColorDescription::bt709());
    EXPECT_EQ(drawn->pixels[2], 255);
    auto plain = std::make_shared<platform::media::VideoCompositionInstruction>();
    plain->required_source_track_ids = {7};
    request.instruction = plain;
    request.sources = {platform::media::SourceFrameRef{7, nullptr, {}, upper}};
    EXPECT_EQ(compositor.render(request), upper);
    request.sources.clear();
    EXPECT_THROW(compositor.render(request), RenderFault);
}

// One opaque layer placed as it is skips the drawing; its bytes must be the ones the drawing gives,
// and anything else (a moved layer, a see-through pixel, half opacity) must still be drawn.
TEST(FrameCompositorCore, UnchangedLayerShortcutGivesTheDrawnBytes) {
    using platform::media::MediaTime;
    constexpr Size canvas{64, 32};
    auto source = std::make_shared<VideoFrame>();
    source->width = 64;
    source->height = 32;
    source->stride = 64 * 4 + 12;
    source->pixels.resize(static_cast<std::size_t>(source->stride) * 32);
    for (std::size_t i = 0; i < source->pixels.size(); ++i)
        source->pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>((i * 31 + i / 7) % 256);  // every value
    SourceFrameLookup lookup = [&](std::int32_t) -> std::shared_ptr<const VideoFrame> { return source; };
    auto drawn = [&](const std::vector<RenderLayerPlan>& layers) {
        LayerStackRenderer renderer(workers());
        const RgbaImage image = renderer.composeLayers(layers, blackCanvas(canvas), 0, false, lookup, canvas);
        return frameFromImage(image, {0, 0, 64, 32}, workers())->pixels;
    };
    FrameCompositor compositor(std::make_shared<TileWorkers>(2));
    auto rendered = [&](const std::vector<RenderLayerPlan>& layers) {
        platform::media::FrameRequest request;
        request.instruction = std::make_shared<FrameRecipe>(
            platform::media::MediaTimeRange(MediaTime(0, 30), MediaTime(10, 30)), layers, 30, canvas);
        request.sources = {platform::media::SourceFrameRef{1, nullptr, {}, source}};
        EXPECT_EQ(compositor.unchanged_source_track(*request.instruction, MediaTime(0, 30)),
                  unchangedSourceTrack(layers, 0, canvas));
        return compositor.render(request);
    };

    const std::vector<RenderLayerPlan> plain = {trackLayer(1, clipAt(0, 10), canvas)};
    ASSERT_EQ(unchangedSourceTrack(plain, 0, canvas), 1);
    EXPECT_EQ(rendered(plain)->pixels, drawn(plain));
    Clip half = clipAt(0, 10);
    half.opacity = 0.5;
    Clip moved = clipAt(0, 10);
    moved.transform.centerX = 0.6;
    for (const Clip& clip : {half, moved}) {
        const std::vector<RenderLayerPlan> layers = {trackLayer(1, clip, canvas)};
        EXPECT_FALSE(unchangedSourceTrack(layers, 0, canvas));
        EXPECT_EQ(rendered(layers)->pixels, drawn(layers));
    }
    source->pixels[source->stride * 5 + 4 * 9 + 3] = 200;  // one see-through pixel: drawn premultiplied
    EXPECT_EQ(rendered(plain)->pixels, drawn(plain));
    EXPECT_NE(rendered(plain)->pixels[static_cast<std::size_t>(5 * 64 + 9) * 4 + 3], 200);

    // A planar-only picture goes out as it is; where drawing is needed it is refused, never drawn black.
    auto planar = std::make_shared<VideoFrame>();
    planar->width = 64;
    planar->height = 32;
    planar->planar = std::make_shared<platform::media::PlanarPicture8>();
    source = planar;
    EXPECT_EQ(rendered(plain)->planar, planar->planar);
    EXPECT_THROW(rendered({trackLayer(1, half, canvas)}), RenderFault);
}

// Stacks of layers drawn straight on go band by band from black to bytes; they must give the bytes of
// drawing each layer over the whole canvas in turn, for scaled, cropped, moved, see-through and
// blended layers, and stacks the bands cannot take (a rotated layer) are drawn the whole way.
TEST(FrameCompositorCore, BandByBandDrawingGivesTheBytesOfLayerByLayerDrawing) {
    using platform::media::MediaTime;
    constexpr Size canvas{96, 54};
    std::map<std::int32_t, std::shared_ptr<VideoFrame>> frames;
    // Picture 4 fills the canvas as it is, with see-through and empty pixels among opaque ones.
    for (std::int32_t id : {1, 2, 3, 4}) {
        auto f = std::make_shared<VideoFrame>();
        f->width = id == 4 ? 96 : 96 - 10 * id;
        f->height = id == 4 ? 54 : 54 - 6 * id;
        f->stride = f->width * 4 + 4 * id;
        f->pixels.resize(static_cast<std::size_t>(f->stride) * static_cast<std::size_t>(f->height));
        for (std::size_t i = 0; i < f->pixels.size(); ++i)
            f->pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 && i % 7 != 0 ? 255 : (i * (29 + id) + i / 11) % 256);
        if (id == 4)
            for (std::size_t i = 3; i < f->pixels.size(); i += 4 * 13) f->pixels[i] = 0;
        frames[id] = f;
    }
    SourceFrameLookup lookup = [&](std::int32_t id) -> std::shared_ptr<const VideoFrame> { return frames.at(id); };
    Clip base = clipAt(0, 10);
    Clip pip = clipAt(0, 10);
    pip.opacity = 0.5;
    pip.blendMode = BlendMode::screen;
    pip.transform = Transform{0.7, 0.3, 0.4, 0.4, 0, false, false};
    Clip cropped = clipAt(0, 10);
    cropped.crop = Crop{0.1, 0.05, 0.2, 0.1};
    cropped.opacity = 0.8;
    cropped.transform.centerX = 0.437;
    Clip turned = clipAt(0, 10);
    turned.transform.rotation = 12;
    const std::vector<std::vector<RenderLayerPlan>> stacks = {
        {trackLayer(1, base, canvas), trackLayer(2, pip, canvas)},
        {trackLayer(3, cropped, canvas), trackLayer(1, pip, canvas), trackLayer(2, base, {40, 30})},
        {trackLayer(4, base, canvas), trackLayer(2, pip, canvas), trackLayer(1, base, canvas)},
        {trackLayer(1, base, canvas), trackLayer(2, turned, canvas)},
    };
    FrameCompositor compositor(std::make_shared<TileWorkers>(3));
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        SCOPED_TRACE("stack " + std::to_string(i));
        const auto& layers = stacks[i];
        LayerStackRenderer renderer(workers());
        EXPECT_EQ(renderer.directDraws(layers, 0, lookup, canvas).has_value(), i + 1 < stacks.size());
        const RgbaImage image = renderer.composeLayers(layers, blackCanvas(canvas), 0, false, lookup, canvas);
        platform::media::FrameRequest request;
        request.instruction = std::make_shared<FrameRecipe>(
            platform::media::MediaTimeRange(MediaTime(0, 30), MediaTime(10, 30)), layers, 30, canvas);
        for (const auto& [id, f] : frames) request.sources.push_back(platform::media::SourceFrameRef{id, nullptr, {}, f});
        EXPECT_EQ(compositor.render(request)->pixels, frameFromImage(image, {0, 0, 96, 54}, workers())->pixels);
    }
}

}  // namespace
}  // namespace klavora::editor::render
