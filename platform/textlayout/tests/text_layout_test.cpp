#include "platform/textlayout/text_layout.h"

#include <gtest/gtest.h>

using namespace platform::textlayout;

namespace {
TextLayoutRequest text(std::string words, int weight, double size) {
    TextLayoutRequest request;
    request.text = std::move(words);
    request.family = "Helvetica";
    request.cssWeight = weight;
    request.pointSize = size;
    return request;
}
} // namespace

TEST(TextLayout, SizesFollowTheTextTheFontSizeAndTheWrappingWidth) {
    TextLayoutRequest line = text("Opening title", 700, 96);
    const TextExtent one = measureText(line);
    EXPECT_GT(one.width, 300);
    EXPECT_GT(one.height, 90);
    EXPECT_LT(one.height, 160);

    TextLayoutRequest doubled = line;
    doubled.pointSize = 192;
    const TextExtent big = measureText(doubled);
    EXPECT_NEAR(big.width, 2 * one.width, one.width * 0.05);

    TextLayoutRequest regular = line;
    regular.cssWeight = 400;
    EXPECT_LT(measureText(regular).width, one.width);  // the bold face is wider

    TextLayoutRequest wrapped = line;
    wrapped.maxWidth = one.width * 0.6;
    const TextExtent two = measureText(wrapped);
    EXPECT_LE(two.width, *wrapped.maxWidth + 1);
    EXPECT_NEAR(two.height, 2 * one.height, one.height * 0.1);

    TextLayoutRequest spaced = line;
    spaced.letterSpacing = 10;
    EXPECT_GT(measureText(spaced).width, one.width + 100);  // 13 characters, 10 points apart

    TextLayoutRequest lines = text("one\ntwo", 400, 50);
    const TextExtent tight = measureText(lines);
    lines.lineHeightFactor = 2;
    EXPECT_GT(measureText(lines).height, tight.height * 1.5);

    TextLayoutRequest shouted = text("quiet words", 400, 50);
    const double asWritten = measureText(shouted).width;
    shouted.textCase = TextCase::upper;
    EXPECT_GT(measureText(shouted).width, asWritten);

    EXPECT_EQ(measureText(text("", 400, 50)).width, 0);
}
