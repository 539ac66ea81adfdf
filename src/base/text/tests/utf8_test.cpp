#include "src/base/text/utf8.h"

#include <gtest/gtest.h>

namespace klavora::utf8 {
namespace {

TEST(Utf8, CountsTrimsAndLowers) {
    EXPECT_EQ(count_chars("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(first_chars("a\xC3\xA9x", 2), "a\xC3\xA9");
    EXPECT_EQ(last_chars("a\xC3\xA9x", 2), "\xC3\xA9x");
    EXPECT_EQ(trim("\xE3\x80\x80 \tword\n\xC2\xA0"), "word");
    EXPECT_EQ(lower("ÀÉÎ ΟΔΟΣ Σx İ"), "àéî οδος σx i\xCC\x87");
    EXPECT_EQ(floor_boundary("a\xC3\xA9", 2), 1u);
}

TEST(Utf8, CollapsesEveryKindOfWhiteSpace) {
    EXPECT_EQ(collapse_spaces("  Team \t\n demo\u2003now\u00A0 "), "Team demo now");
    EXPECT_EQ(collapse_spaces(" \t "), "");
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(lossy("\xE2\x82"), "\xEF\xBF\xBD");  // one truncated sequence, one replacement
    EXPECT_EQ(lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates are invalid
    EXPECT_FALSE(valid("\xC0\xAF"));
    EXPECT_TRUE(valid("\xEF\xBF\xBD ok"));
    EXPECT_EQ(count_chars("\xFF\xFF"), 2u);
}

TEST(Utf8, Validates) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    for (const auto& c : std::vector<Case>{{"plain ascii text that is long", true},
                                           {"gr\xC3\xBC\xC3\x9F", true},
                                           {"\xE2\x80\x94 dash \xF0\x9F\x98\x80", true},
                                           {"\xff", false},
                                           {"abcdefgh\xC3", false},
                                           {"\xEF\xBF\xBD", true},             // the replacement character itself
                                           {"\xC0\xAF", false},                 // overlong
                                           {"\xED\xA0\x80", false},             // surrogate
                                           {"\xF4\x90\x80\x80", false},         // above U+10FFFF
                                           {"\xE2\x28\xA1", false}}) {
        EXPECT_EQ(valid(c.bytes), c.valid) << lossy(c.bytes);
    }
}

}  // namespace
}  // namespace klavora::utf8
