#include "KlavoraEditor/core/text/CaptionCSS.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace CaptionCSS;

TEST(CaptionCSS, ReadsLengthsAndColoursOrNothing) {
    EXPECT_EQ(parseLength("4px")->value, 4);
    EXPECT_EQ(parseLength(" 1.5EM ")->unit, LengthUnit::em);
    EXPECT_EQ(parseLength("0")->value, 0);
    for (const char* bad : {"12", "12 px", "1rem", "50%", "1,5px"}) EXPECT_FALSE(parseLength(bad)) << bad;

    EXPECT_EQ(parseColor("rgba(0,0,0,0.6)"), (TextStyle::RGBA{0, 0, 0, 0.6}));
    EXPECT_EQ(parseColor("rgb(0 0 0 / 60%)"), (TextStyle::RGBA{0, 0, 0, 0.6}));
    EXPECT_EQ(parseColor("rgba(0,0,0)"), (TextStyle::RGBA{0, 0, 0, 1}));
    EXPECT_EQ(parseColor("#f0a8"), (TextStyle::RGBA{1, 0, 170.0 / 255, 136.0 / 255}));
    EXPECT_EQ(parseColor("Grey"), (TextStyle::RGBA{128.0 / 255, 128.0 / 255, 128.0 / 255, 1}));
    for (const char* bad : {"hsl(0,0%,0%)", "#12345", "orange", "rgba(1,2)"}) EXPECT_FALSE(parseColor(bad)) << bad;
}

TEST(CaptionCSS, ReadsShadowListsStrictly) {
    EXPECT_EQ(parseTextShadow("0 4px 0 rgba(0,0,0,0.9)"),
              (std::vector<ParsedShadow>{{0, 4, 0, {0, 0, 0, 0.9}}}));
    EXPECT_EQ(parseTextShadow("red 1px 1px, 2px 2px 3px")->size(), 2u);
    EXPECT_EQ(parseTextShadow("none"), std::vector<ParsedShadow>{});
    for (const char* bad : {"", "1px", "1px 2px 3px 4px black", "1px red 2px", "inset 1px 1px black", "1px 1px red blue",
                            "1px 1px -2px black", "1px 1px black, nonsense"})
        EXPECT_FALSE(parseTextShadow(bad)) << bad;

    const auto shadows = textShadows("16384px -16384px 16384px blue");
    ASSERT_EQ(shadows.size(), 1u);
    EXPECT_TRUE(shadows[0].enabled);
    EXPECT_EQ(shadows[0].offsetY, -16384);
    std::string many = "1px 1px";
    for (int i = 0; i < 32; ++i) many += ", 1px 1px";
    const std::vector<std::pair<std::string, TextShadowProblem>> problems = {
        {"nonsense", TextShadowProblem::unreadable}, {many, TextShadowProblem::tooMany},
        {"16385px 0 black", TextShadowProblem::outOfRange}};
    for (const auto& [text, problem] : problems) {
        try {
            textShadows(text);
            ADD_FAILURE() << text;
        } catch (TextShadowProblem thrown) {
            EXPECT_EQ(thrown, problem) << text;
        }
    }
}

} // namespace
} // namespace klavora::editor
