#include "src/base/text/text.h"

#include <gtest/gtest.h>

namespace klavora::text {
namespace {

TEST(Text, TrimAsciiLeavesOtherSpaceAndInnerSpace) {
    EXPECT_EQ(trim_ascii(" \t\r\n\f\va b\v\n"), "a b");
    EXPECT_EQ(trim_ascii(" \t\n"), "");
    EXPECT_EQ(trim_ascii(""), "");
    // A no-break space is not ASCII space: it stays.
    EXPECT_EQ(trim_ascii("\xC2\xA0x "), "\xC2\xA0x");
}

TEST(Text, HexAndQuoted) {
    EXPECT_EQ(hex(std::string_view("\x00\x0f\xa5\xff", 4)), "000fa5ff");
    EXPECT_EQ(hex(""), "");
    EXPECT_EQ(quoted("plain"), "\"plain\"");
    EXPECT_EQ(quoted(std::string_view("a\"b\\c\n\r\t\x01\x7f\0", 11)), R"("a\"b\\c\n\r\t\u{1}\u{7f}\0")");
    EXPECT_EQ(quoted("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

}  // namespace
}  // namespace klavora::text
