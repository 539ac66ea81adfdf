#include "KlavoraEditor/engine/titles/TitleImageCache.h"
#include "KlavoraEditor/engine/titles/tests/TitleTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor::titles {
namespace {

using namespace testing;
using R = TitleFrameRasterizer::Request;

TEST(TitleFrameRasterizer, RequestsFromClips) {
    const Clip clip = titleClip("Hello");
    EXPECT_FALSE(TitleFrameRasterizer::makeRequest(clip, 0, 640, 0.5));
    EXPECT_FALSE(TitleFrameRasterizer::makeRequest(titleClip(""), 0, 640, 360));
    EXPECT_TRUE(TitleFrameRasterizer::makeRequest(titleClip("   "), 0, 640, 360));
    EXPECT_EQ(TitleFrameRasterizer::makeRequest(clip, 0, 1920, 1080)->fontSize, 96);
    EXPECT_EQ(TitleFrameRasterizer::makeRequest(clip, 0, 960, 540)->fontSize, 48);
    Clip thin = clip;
    thin.transform.width = 0;
    EXPECT_EQ(TitleFrameRasterizer::makeRequest(thin, 0, 640, 360)->box.width, 1);
    const R r = *TitleFrameRasterizer::makeRequest(clip, 0, 1000, 500);
    EXPECT_NEAR(r.box.x, 100, 1e-9);
    EXPECT_NEAR(r.box.y, 175, 1e-9);
    EXPECT_NEAR(r.box.width, 800, 1e-9);
    EXPECT_NEAR(r.box.height, 150, 1e-9);
}

TEST(TitleFrameRasterizer, PlainTitleHasInkColourAndPremultipliedPixels) {
    TextStyle style;
    style.fontName = "DejaVu Sans";
    style.color = {1, 0, 0, 1};
    style.shadow.enabled = false;
    const Surface image = drawn(titleClip("Hello", style), 0, 640, 360);
    ASSERT_TRUE(image);
    const auto ink = inkBox(image.get());
    ASSERT_TRUE(ink);
    // Inside the box (its top at 126 px), centred across, about as tall as the 32 px type.
    EXPECT_GE(ink->y, 126);
    EXPECT_LT(std::abs(ink->midX() - 320), 6);
    EXPECT_GT(ink->height, 18);
    EXPECT_LT(ink->height, 40);
    EXPECT_GT(countPixels(image.get(), [](const Pixel& p) { return p.a == 255 && p.r == 255 && p.g == 0 && p.b == 0; }), 100);
    EXPECT_EQ(countPixels(image.get(), [](const Pixel& p) { return p.a > 0 && (p.g > 0 || p.b > 0); }), 0);
    EXPECT_TRUE(premultiplied(image.get()));

    // The default shadow adds dark, partly transparent pixels around the letters.
    style.shadow.enabled = true;
    const Surface shadowed = drawn(titleClip("Hello", style), 0, 640, 360);
    EXPECT_GT(countPixels(shadowed.get(), [](const Pixel& p) { return p.a > 0 && p.a < 200 && p.r == 0; }), 50);
    EXPECT_TRUE(premultiplied(shadowed.get()));
}

TEST(TitleFrameRasterizer, WholeTextIntros) {
    TextStyle style;
    style.shadow.enabled = false;
    Clip clip = titleClip("Intro", style);
    const auto resting = inkBox(drawn(clip, 0, 640, 360).get());
    ASSERT_TRUE(resting);

    clip.textAnimation = makeTextMotion(TextMotion::Preset::fadeIn, 10);
    EXPECT_FALSE(inkBox(drawn(clip, 0, 640, 360).get()));  // fully transparent on the first frame
    EXPECT_EQ(inkBox(drawn(clip, 10, 640, 360).get()), resting);

    clip.textAnimation = makeTextMotion(TextMotion::Preset::scaleIn, 10);
    auto image = TitleFrameRasterizer::render(clip, 0, 640, 360);
    EXPECT_DOUBLE_EQ(image->scale, 1.12);
    EXPECT_DOUBLE_EQ(image->pivotX, 320);
    clip.textAnimation = makeTextMotion(TextMotion::Preset::rise, 10);
    image = TitleFrameRasterizer::render(clip, 0, 640, 360);
    EXPECT_DOUBLE_EQ(image->drop, 0.03 * 360);
    image->opacity = 1;
    const auto risen = inkBox(TitleFrameRasterizer::flatten(*image, 640, 360)->get());
    ASSERT_TRUE(risen);
    EXPECT_NEAR(risen->y - resting->y, 0.03 * 360, 1.01);
}

TEST(TitleFrameRasterizer, RestingImagesAreCachedPerLookAndSize) {
    TitleImageCache::clear();
    Clip clip = titleClip("Cached");
    drawn(clip, 0, 320, 180);
    drawn(clip, 5, 320, 180);
    EXPECT_EQ(TitleImageCache::count(), 1u);
    drawn(clip, 0, 640, 360);
    EXPECT_EQ(TitleImageCache::count(), 2u);
    clip.transform.rotation = 10;
    drawn(clip, 0, 640, 360);
    EXPECT_EQ(TitleImageCache::count(), 3u);
    EXPECT_EQ(TitleImageCache::cacheCost(0, -3), 4u);
    EXPECT_EQ(TitleImageCache::cacheCost(1920, 1080), 4u * 1920 * 1080);
}

TEST(TitleFrameRasterizer, TypingAndItsCaret) {
    TextStyle style;
    style.fontName = "DejaVu Sans";
    style.shadow.enabled = false;
    Clip clip = titleClip("Typed words here", style);
    clip.textAnimation = makeTextMotion(TextMotion::Preset::typeOn, 6);
    const R r = *TitleFrameRasterizer::makeRequest(clip, 0, 640, 360);
    // Frame 0, steady caret: only the bar, one bar width right of the line start.
    const auto bar = inkBox(drawn(clip, 0, 640, 360).get());
    ASSERT_TRUE(bar);
    const double b = std::max(0.06 * r.fontSize, 1.0);
    EXPECT_NEAR(bar->x, r.box.x + b, 1.5);
    EXPECT_LE(bar->width, b + 2);
    // Halfway the text has grown; at the end all of it shows.
    const auto half = inkBox(drawn(clip, 30, 640, 360).get());
    const auto whole = inkBox(drawn(clip, 89, 640, 360).get());
    ASSERT_TRUE(half && whole);
    EXPECT_GT(half->width, 3 * b);
    EXPECT_GT(whole->width, half->width);

    TextMotion blink = makeTextMotion(TextMotion::Preset::typeOn, 6);
    blink.caret = TextMotion::Caret::blink;
    for (std::int64_t f : {0, 14, 30}) EXPECT_TRUE(TitleFrameRasterizer::caretVisible(blink, f, 60)) << f;
    for (std::int64_t f : {15, 29, 79}) EXPECT_FALSE(TitleFrameRasterizer::caretVisible(blink, f, 60)) << f;
    TextMotion steady = makeTextMotion(TextMotion::Preset::typeOn, 5);
    std::vector<bool> after;
    for (std::int64_t f = 60; f < 82; ++f) after.push_back(TitleFrameRasterizer::caretVisible(steady, f, 60));
    EXPECT_EQ(after, (std::vector<bool>{true, true, true, true, true, false, false, false, false, false, true, true,
                                        true, true, true, false, false, false, false, false, false, false}));
    TextMotion none = steady;
    none.caret = TextMotion::Caret::none;
    EXPECT_FALSE(TitleFrameRasterizer::caretVisible(none, 0, 60));
}

TEST(TitleFrameRasterizer, RollingCreditsCrossTheFrame) {
    Clip clip = titleClip("Credits");
    clip.textAnimation = makeTextMotion(TextMotion::Preset::scrollUp, 6);
    EXPECT_FALSE(inkBox(drawn(clip, 0, 640, 360).get()));   // below the frame
    EXPECT_TRUE(inkBox(drawn(clip, 45, 640, 360).get()));   // passing through
    EXPECT_FALSE(inkBox(drawn(clip, 89, 640, 360).get()));  // above it
    clip.durationFrames = 2;
    EXPECT_FALSE(inkBox(drawn(clip, 1, 640, 360).get()));
}

TEST(TitleFrameRasterizer, DecoratedStyleDrawsItsPlateAndOutline) {
    TextStyle style;
    style.fontName = "DejaVu Sans";
    style.shadow.enabled = false;
    style.background = {true, {0, 0, 1, 1}};
    style.box = TextStyle::Box{{10, 20, 10, 20}, 8, 0, {0, 0, 0, 1}};
    style.border = {true, {0, 1, 0, 1}};
    style.borderWidth = 9;
    const Surface image = drawn(titleClip("Boxed", style), 0, 640, 360);
    ASSERT_TRUE(image);
    EXPECT_GT(countPixels(image.get(), [](const Pixel& p) { return p.a == 255 && p.b == 255 && p.r == 0 && p.g == 0; }), 500);
    EXPECT_GT(countPixels(image.get(), [](const Pixel& p) { return p.g > 200 && p.r == 0; }), 50);
    EXPECT_GT(countPixels(image.get(), [](const Pixel& p) { return p.r == 255 && p.g == 255 && p.b == 255; }), 50);
    EXPECT_TRUE(premultiplied(image.get()));
}

TEST(TitleFrameRasterizer, TextOfAnyScriptDrawsOrLeavesNothingBehind) {
    TextStyle decorated;
    decorated.letterSpacing = 1;
    for (const std::optional<TextStyle>& style : {std::optional<TextStyle>(), std::optional<TextStyle>(decorated)}) {
        for (const char* text : {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",  // Arabic
                                 "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",                          // Hebrew
                                 "\u4f60\u597d\u4e16\u754c", "\U0001F44B\U0001F3FD hi", "a\u200Db\u0301"}) {
            const Surface image = drawn(titleClip(text, style), 0, 320, 180);
            ASSERT_TRUE(image) << text;
            EXPECT_TRUE(premultiplied(image.get()));
        }
        EXPECT_TRUE(inkBox(drawn(titleClip("\u05e9\u05dc\u05d5\u05dd", style), 0, 320, 180).get()));
    }
}

TEST(TitleFrameRasterizer, SecondaryLineIsDrawnInItsOwnSize) {
    TextStyle style;
    style.fontName = "DejaVu Sans";
    style.shadow.enabled = false;
    Clip clip = titleClip("TITLE\nsubtitle", style);
    clip.transform.height = 0.8;
    const auto plain = inkBox(drawn(clip, 0, 640, 360).get());
    clip.textStyle->secondaryLineStyle =
        TextStyle::SecondaryLineStyle{TextStyle::SecondaryLineStyle::Target::last, 0.5, std::nullopt, std::nullopt,
                                      std::nullopt, 0};
    const auto smaller = inkBox(drawn(clip, 0, 640, 360).get());
    ASSERT_TRUE(plain && smaller);
    EXPECT_LT(smaller->height, plain->height - 5);
}

TEST(TitleFrameRasterizer, StillFramesShowTheMotionHalfWayIn) {
    Clip clip;
    clip.mediaType = MediaKind::text;
    clip.durationFrames = 90;
    clip.textContent = "Title";
    clip.textStyle = TextStyle();
    EXPECT_EQ(TitleFrameRasterizer::titleStillFrame(clip), 0);  // no motion
    clip.textAnimation = makeTextMotion(TextMotion::Preset::fadeIn, 15);
    const std::int64_t still = TitleFrameRasterizer::titleStillFrame(clip);
    EXPECT_GT(still, 0);
    EXPECT_LT(still, 15);
    // The frame before is still less than half faded in, the still frame at least half.
    const auto before = TitleFrameRasterizer::render(clip, still - 1, 320, 180);
    const auto at = TitleFrameRasterizer::render(clip, still, 320, 180);
    ASSERT_TRUE(before && at);
    EXPECT_LT(before->opacity, 0.5);
    EXPECT_GE(at->opacity, 0.5);
    clip.textAnimation = makeTextMotion(TextMotion::Preset::scrollUp, 6);
    EXPECT_EQ(TitleFrameRasterizer::titleStillFrame(clip), 45);
}

} // namespace
} // namespace klavora::editor::titles
