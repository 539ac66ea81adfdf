#include "KlavoraEditor/engine/editplanning/GreatestCommonDivisor.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

TEST(GreatestCommonDivisor, EuclidWithTruncatingRemainders) {
    struct Case {
        int64_t a, b, expected;
    };
    const Case cases[] = {{1920, 1080, 120}, {1080, 1920, 120}, {7, 0, 7},   {0, 7, 7},
                          {0, 0, 0},         {17, 5, 1},        {-12, 8, -4}, {12, -8, 4}};
    for (const Case& c : cases) EXPECT_EQ(greatestCommonDivisor(c.a, c.b), c.expected) << c.a << ", " << c.b;
}

} // namespace
} // namespace klavora::editor
