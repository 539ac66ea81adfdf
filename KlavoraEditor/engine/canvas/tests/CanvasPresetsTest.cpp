// Canvas shapes, qualities and layouts: parsing, recognising sizes, scaling, and the slot tables.
#include "KlavoraEditor/engine/canvas/CanvasLayouts.h"
#include "KlavoraEditor/engine/canvas/CanvasPresets.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

TEST(CanvasPresets, LabelsParseExactlyWithTheirAliases) {
    EXPECT_EQ(CanvasShapes::fromLabel("2.4:1"), CanvasShape::twoPointFourOne);
    EXPECT_EQ(CanvasShapes::label(CanvasShape::twoPointFourOne), "2.39:1");
    EXPECT_EQ(CanvasShapes::fromLabel("9:14"), CanvasShape::nineByFourteen);
    EXPECT_EQ(CanvasShapes::fromLabel("4:5"), CanvasShape::fourFive);
    EXPECT_EQ(CanvasShapes::fromLabel(" 16:9"), std::nullopt);
    EXPECT_EQ(CanvasShapes::fromLabel("16/9"), std::nullopt);
}

TEST(CanvasPresets, SizesAreRecognisedByTheirReducedProportions) {
    for (auto [w, h] : {std::pair{1920, 1080}, {3840, 2160}, {1280, 720}})
        EXPECT_EQ(CanvasShapes::matching(w, h), CanvasShape::sixteenNine) << w << "x" << h;
    EXPECT_EQ(CanvasShapes::matching(2580, 1080), CanvasShape::twoPointFourOne);
    EXPECT_EQ(CanvasShapes::matching(2560, 1080), std::nullopt);
    EXPECT_EQ(CanvasShapes::matching(1080, 1680), std::nullopt);  // 9:14 is never offered
    EXPECT_EQ(CanvasShapes::matching(0, 1080), std::nullopt);
}

TEST(CanvasPresets, EveryShapeScalesToEveryQuality) {
    const std::map<CanvasShape, std::array<std::pair<long long, long long>, 4>> expected = {
        {CanvasShape::sixteenNine, {{{1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}}}},
        {CanvasShape::nineByFourteen, {{{720, 1120}, {1080, 1680}, {1440, 2240}, {2160, 3360}}}},
        {CanvasShape::nineSixteen, {{{720, 1280}, {1080, 1920}, {1440, 2560}, {2160, 3840}}}},
        {CanvasShape::oneOne, {{{720, 720}, {1080, 1080}, {1440, 1440}, {2160, 2160}}}},
        {CanvasShape::fourThree, {{{960, 720}, {1440, 1080}, {1920, 1440}, {2880, 2160}}}},
        {CanvasShape::twoPointFourOne, {{{1720, 720}, {2580, 1080}, {3440, 1440}, {5160, 2160}}}},
        {CanvasShape::fourFive, {{{720, 900}, {1080, 1350}, {1440, 1800}, {2160, 2700}}}},
    };
    for (const auto& [shape, sizes] : expected) {
        const auto [w, h] = CanvasShapes::referenceSize(shape);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(scaledCanvasSize(w, h, CanvasResolutions::allCases[i]), sizes[i]) << CanvasShapes::label(shape);
    }
    // The longer side is truncated: 1000 x 720 / 999 = 720.72...
    EXPECT_EQ(scaledCanvasSize(1000, 999, CanvasResolution::hd720), (std::pair<long long, long long>{720, 720}));
    EXPECT_EQ(CanvasResolutions::label(CanvasResolution::fourK), "4K");
}

TEST(CanvasLayouts, NamesAliasesAndSlots) {
    EXPECT_EQ(canvasLayoutNamed("corner_top_left"), CanvasLayout::cornerTopLeft);
    EXPECT_EQ(canvasLayoutNamed("pip_top_left"), CanvasLayout::cornerTopLeft);
    EXPECT_EQ(canvasLayoutNamed("PIP_TOP_LEFT"), std::nullopt);
    EXPECT_EQ(CanvasLayouts::fromRawValue("full"), std::nullopt);
    EXPECT_EQ(canvasLayoutNamed("full"), CanvasLayout::fullscreen);

    const auto corner = CanvasLayouts::slots(CanvasLayout::cornerBottomRight).at(1);
    EXPECT_EQ(corner.id, "corner");
    EXPECT_EQ(corner.rect.x, 0.6849999999999999);
    EXPECT_EQ(corner.rect.x + corner.rect.w, 0.965);
    EXPECT_EQ(corner.z, 1);
    EXPECT_EQ(CanvasLayouts::slots(CanvasLayout::cornerTopLeft).at(1).rect.x, 0.035);

    const auto thirds = CanvasLayouts::slots(CanvasLayout::thirds);
    ASSERT_EQ(thirds.size(), 3u);
    for (const auto& slot : thirds) EXPECT_EQ(slot.rect.w, 0.3333333333333333);
    EXPECT_EQ(thirds[2].rect.x, 0.6666666666666666);

    // "main" names the stage slot, which only some layouts have.
    const std::string stage = slotAliases().at("main");
    std::vector<CanvasLayout> withStage;
    for (CanvasLayout layout : CanvasLayouts::allCases)
        for (const auto& slot : CanvasLayouts::slots(layout))
            if (slot.id == stage) withStage.push_back(layout);
    EXPECT_EQ(withStage, (std::vector<CanvasLayout>{CanvasLayout::fullscreen, CanvasLayout::cornerBottomRight,
                                                    CanvasLayout::cornerBottomLeft, CanvasLayout::cornerTopRight,
                                                    CanvasLayout::cornerTopLeft, CanvasLayout::sidePanel}));
}

}  // namespace
}  // namespace klavora::editor
