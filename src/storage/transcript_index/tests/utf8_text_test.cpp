#include "src/storage/transcript_index/utf8_text.h"

#include <gtest/gtest.h>

namespace klavora::transcript_index::utf8 {
namespace {

TEST(TranscriptUtf8, CountsTrimsAndLowers) {
    EXPECT_EQ(count_chars("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(first_chars("a\xC3\xA9x", 2), "a\xC3\xA9");
    EXPECT_EQ(last_chars("a\xC3\xA9x", 2), "\xC3\xA9x");
    EXPECT_EQ(trim("\xE3\x80\x80 \tword\n\xC2\xA0"), "word");
    EXPECT_EQ(lower("ÀÉÎ ΟΔΟΣ Σx İ"), "àéî οδος σx i\xCC\x87");
    EXPECT_EQ(floor_boundary("a\xC3\xA9", 2), 1u);
}

TEST(TranscriptUtf8, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(lossy("\xE2\x82"), "\xEF\xBF\xBD");  // one truncated sequence, one replacement
    EXPECT_EQ(lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogates are invalid
    EXPECT_FALSE(valid("\xC0\xAF"));
    EXPECT_TRUE(valid("\xEF\xBF\xBD ok"));
    EXPECT_EQ(count_chars("\xFF\xFF"), 2u);
}

}  // namespace
}  // namespace klavora::transcript_index::utf8
