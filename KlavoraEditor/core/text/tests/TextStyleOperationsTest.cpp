#include "KlavoraEditor/core/text/TextStyleOperations.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

TEST(TextStyleOperations, ColoursFromHex) {
    EXPECT_EQ(rgbaFromHex("#FFF"), (TextStyle::RGBA{1, 1, 1, 1}));
    EXPECT_EQ(rgbaFromHex(" 00ff0080 \n"), (TextStyle::RGBA{0, 1, 0, 128 / 255.0}));
    EXPECT_EQ(rgbaFromHex("abcdef")->b, 0xef / 255.0);
    for (const char* bad : {"#12345", "", "#GG0000", "##fff", "#ff\xC3\xA9"}) EXPECT_FALSE(rgbaFromHex(bad)) << bad;
}

TEST(TextStyleOperations, PaddingShorthand) {
    EXPECT_EQ(insetsFromCSS({8, 16}), (TextStyle::Insets{8, 16, 8, 16}));
    EXPECT_EQ(insetsFromCSS({1, 2, 3}), (TextStyle::Insets{1, 2, 3, 2}));
    EXPECT_EQ(insetsFromCSS({1, 2, 3, 4}), (TextStyle::Insets{1, 2, 3, 4}));
    EXPECT_EQ(insetsFromCSS({5}), (TextStyle::Insets{5, 5, 5, 5}));
    EXPECT_FALSE(insetsFromCSS({}));
    EXPECT_FALSE(insetsFromCSS({1, 2, 3, 4, 5}));
}

TEST(TextStyleOperations, CaseTransforms) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"hello world", "Hello World"}, {"don't stop", "Don't Stop"},
                          {"rock\u2019n\u2019roll", "Rock\u2019n\u2019roll"}, {"3rd place", "3rd Place"},
                          {"mcDONALD", "McDONALD"}, {"x-ray", "X-Ray"}, {"", ""},
                          {"\u00e9t\u00e9 \u00e0 paris", "\u00c9t\u00e9 \u00c0 Paris"}})
        EXPECT_EQ(capitalizedWords(c.in), c.out) << c.in;
    EXPECT_EQ(applyTextCase("stra\u00dfe", TextStyle::TextCase::upper), "STRASSE");  // full upper-casing
    EXPECT_EQ(applyTextCase("ABC", TextStyle::TextCase::lower), "abc");
    EXPECT_EQ(applyTextCase("abc", std::nullopt), "abc");
    EXPECT_EQ(applyTextCase("abc", TextStyle::TextCase::none), "abc");
}

TEST(TextStyleOperations, PowerWords) {
    TextStyle style;
    EXPECT_FALSE(isEmphasisWord(style, "power"));
    style.emphasisWords = std::vector<std::string>{"Power!"};
    for (const char* word : {"power", "POWER,", "Power!"}) EXPECT_TRUE(isEmphasisWord(style, word)) << word;
    EXPECT_FALSE(isEmphasisWord(style, "powers"));
    EXPECT_FALSE(isEmphasisWord(style, "!!!"));
    EXPECT_EQ(emphasisKeys(style), (std::set<std::string>{"power"}));
    style.emphasisWords = std::vector<std::string>{"caf\u00e9"};  // precomposed
    EXPECT_TRUE(isEmphasisWord(style, "cafe\u0301"));            // decomposed: the same word
    EXPECT_EQ(keepAlphanumerics("a-b_c 1!\u0661"), "abc1\u0661");

    std::vector<std::string> many;
    for (int i = 0; i < 250; ++i) many.push_back("w" + std::to_string(i));
    TextStyle set;
    setEmphasisWords(set, many);
    EXPECT_EQ(set.emphasisWords->size(), 200u);
    EXPECT_EQ(set.emphasisColor, kDefaultEmphasisColor);
    TextStyle coloured;
    coloured.emphasisColor = TextStyle::RGBA{1, 0, 0, 1};
    setEmphasisWords(coloured, many);
    EXPECT_EQ(coloured.emphasisColor, (TextStyle::RGBA{1, 0, 0, 1}));
    TextStyle empty;
    setEmphasisWords(empty, std::vector<std::string>{});
    EXPECT_TRUE(empty.emphasisWords && empty.emphasisWords->empty());
    EXPECT_FALSE(empty.emphasisColor);
    setEmphasisWords(coloured, std::nullopt);
    EXPECT_FALSE(coloured.emphasisWords);
    EXPECT_TRUE(coloured.emphasisColor);
}

} // namespace
} // namespace klavora::editor
