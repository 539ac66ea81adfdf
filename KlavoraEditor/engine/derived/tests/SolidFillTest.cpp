// Solid colour mattes: aspect parsing, sizes from the canvas, and opaque PNG pixels read back.
#include "KlavoraEditor/engine/derived/SolidFill.h"

#include <QImage>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Size = std::pair<long long, long long>;

TEST(SolidFill, AspectsParseTrimmed) {
    EXPECT_EQ(SolidFillAspects::parse(" 16:9\n"), SolidFillAspect::sixteenNine);
    EXPECT_EQ(SolidFillAspects::parse("PROJECT"), SolidFillAspect::project);
    EXPECT_EQ(SolidFillAspects::parse("project"), SolidFillAspect::project);
    EXPECT_EQ(SolidFillAspects::parse("2.4:1"), SolidFillAspect::twoPointFourOne);
    EXPECT_EQ(SolidFillAspects::parse("2.39:1"), SolidFillAspect::twoPointFourOne);
    EXPECT_EQ(SolidFillAspects::parse("9:14"), SolidFillAspect::nineFourteen);
    for (const char* text : {"16x9", "", "  "}) EXPECT_EQ(SolidFillAspects::parse(std::string(text)), std::nullopt);
    EXPECT_EQ(SolidFillAspects::parse(std::nullopt), std::nullopt);
    EXPECT_EQ(SolidFillAspects::offered().size(), 7u);
}

TEST(SolidFill, TheCanvasShortSideBecomesTheMattesShortSide) {
    const std::map<SolidFillAspect, Size> landscape = {
        {SolidFillAspect::sixteenNine, {1920, 1080}},  {SolidFillAspect::nineSixteen, {1080, 1920}},
        {SolidFillAspect::oneOne, {1080, 1080}},       {SolidFillAspect::fourThree, {1440, 1080}},
        {SolidFillAspect::nineFourteen, {1080, 1680}}, {SolidFillAspect::twoPointFourOne, {2580, 1080}},
        {SolidFillAspect::fourFive, {1080, 1350}},     {SolidFillAspect::project, {1920, 1080}}};
    for (const auto& [aspect, size] : landscape)
        EXPECT_EQ(SolidFill::pixelSize(aspect, 1920, 1080), size) << SolidFillAspects::rawValue(aspect);
    EXPECT_EQ(SolidFill::pixelSize(SolidFillAspect::sixteenNine, 1080, 1920), (Size{1920, 1080}));
    EXPECT_EQ(SolidFill::pixelSize(SolidFillAspect::project, 1, 1), (Size{2, 2}));
    EXPECT_EQ(SolidFill::pixelSize(SolidFillAspect::oneOne, 1, 1), (Size{2, 2}));
    EXPECT_EQ(SolidFill::pixelSize(SolidFillAspect::project, 1081, 1921), (Size{1080, 1920}));
}

TEST(SolidFill, PngsAreOpaqueOfTheColourAtAnEvenSize) {
    for (const char* color : {"#FF0000", "#F00", "  #ff000080 "}) {
        const std::string png = SolidFill::png(color, 101, 51);
        QImage image;
        ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
        EXPECT_EQ(image.width(), 100);
        EXPECT_EQ(image.height(), 50);
        EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255)) << color;
        EXPECT_EQ(image.pixel(99, 49), qRgba(255, 0, 0, 255)) << color;
    }
    for (const char* bad : {"red", "#12345"}) {
        try {
            SolidFill::png(bad, 10, 10);
            ADD_FAILURE() << bad;
        } catch (const SolidFillError& error) {
            EXPECT_EQ(error.kind(), SolidFillError::Kind::renderFailed);
            EXPECT_STREQ(error.what(), "The matte image would not render.");
        }
    }
}

}  // namespace
}  // namespace klavora::editor
