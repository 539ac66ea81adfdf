#include "KlavoraEditor/core/text/AttributedText.h"
#include "KlavoraEditor/core/text/TextTokens.h"
#include "KlavoraEditor/core/text/Utf16Text.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace TextTokens;

TEST(TextTokens, WordsAndTheirUtf16Ranges) {
    const auto tokens = wordsOfText("  Hello   world  ");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], (Token{{2, 5}, "Hello"}));
    EXPECT_EQ(tokens[1], (Token{{10, 5}, "world"}));
    EXPECT_EQ(lineBreaks("  Hello   world  ", tokens), LineBreaks{});

    // An emoji with a skin-tone modifier is two surrogate pairs inside one word.
    const auto emoji = wordsOfText("wave \U0001F44B\U0001F3FD! now");
    ASSERT_EQ(emoji.size(), 3u);
    EXPECT_EQ(emoji[1].range, (Range{5, 5}));
    EXPECT_EQ(emoji[1].text, "\U0001F44B\U0001F3FD!");
    EXPECT_EQ(emoji[2].range.location, 11);

    EXPECT_EQ(wordsOfText("a\u00a0b\tc\u2028d").size(), 4u);  // no-break space, tab, line separator
    EXPECT_EQ(wordsOfText("word, punctuation.").front().text, "word,");
    EXPECT_TRUE(wordsOfText("").empty());
    EXPECT_TRUE(wordsOfText(" \n\t ").empty());
    EXPECT_EQ(wordsOfText("\u05e9\u05dc\u05d5\u05dd \u0639\u0627\u0644\u0645").size(), 2u);  // Hebrew, Arabic
}

TEST(TextTokens, LineBreaksBetweenAroundAndCrLf) {
    const std::string text = "Hello\n\nworld\n";
    const auto breaks = lineBreaks(text, wordsOfText(text));
    EXPECT_EQ(breaks.before, (std::map<std::size_t, int>{{1, 2}}));
    EXPECT_EQ(breaks.leading, 0);
    EXPECT_EQ(breaks.trailing, 1);
    EXPECT_EQ(lineBreaks("a\r\nb", wordsOfText("a\r\nb")).before, (std::map<std::size_t, int>{{1, 1}}));
    EXPECT_EQ(lineBreaks("\nword", wordsOfText("\nword")).leading, 1);
    EXPECT_EQ(lineBreaks("", {}), LineBreaks{});
}

TEST(TextTokens, Utf16BoundaryHelpers) {
    const std::string text = "a\U0001F600b";
    EXPECT_EQ(toUtf16(text).size(), 4u);
    EXPECT_EQ(utf8OffsetOfUtf16(text, 1), 1u);
    EXPECT_EQ(utf8OffsetOfUtf16(text, 3), 5u);
    EXPECT_EQ(utf8OffsetOfUtf16(text, 2), 1u);  // never inside a surrogate pair
    EXPECT_EQ(utf16Prefix(text, 3), "a\U0001F600");
    EXPECT_EQ(utf16Prefix(text, 99), text);
}

TEST(AttributedText, SecondaryLineIsItsOwnParagraph) {
    TextStyle style;
    style.secondaryLineStyle = TextStyle::SecondaryLineStyle{TextStyle::SecondaryLineStyle::Target::last, 0.5,
                                                             false, std::nullopt, TextStyle::RGBA{1, 0, 0, 1}, 0.5};
    const auto two = makeAttributedText("Title\nSubtitle", true, 100, style);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].attributes.pointSize, 100);
    EXPECT_EQ(two[1].text, "Subtitle");
    EXPECT_EQ(two[1].attributes.pointSize, 50);
    EXPECT_EQ(two[1].attributes.spacingBefore, 50);
    EXPECT_EQ(two[1].attributes.foreground, (TextStyle::RGBA{1, 0, 0, 1}));

    style.secondaryLineStyle->target = TextStyle::SecondaryLineStyle::Target::first;
    EXPECT_EQ(makeAttributedText("Title\nSubtitle", true, 100, style)[0].attributes.pointSize, 50);
    EXPECT_EQ(makeAttributedText("One line", true, 100, style)[0].attributes.pointSize, 100);
    EXPECT_EQ(makeAttributedText("\nStarts with a feed", true, 100, style)[0].attributes.pointSize, 100);
    EXPECT_EQ(secondaryLineRange("\nx", TextStyle::SecondaryLineStyle::Target::first), (Utf16Range{0, 0}));

    style.secondaryLineStyle->relativeSize = 0.05;  // built in memory: drawn at a tenth, at least 1
    EXPECT_EQ(makeAttributedText("a\nb", true, 100, style)[0].attributes.pointSize, 10);
    EXPECT_EQ(makeAttributedText("a\nb", true, 5, style)[0].attributes.pointSize, 1);

    TextStyle bordered;
    bordered.border.enabled = true;
    const TextAttributes measuring = textAttributes(bordered, false, 40);
    EXPECT_FALSE(measuring.foreground);
    EXPECT_FALSE(measuring.strokeColor);
    EXPECT_EQ(measuring.strokeWidthFraction, 0.04);
}

} // namespace
} // namespace klavora::editor
