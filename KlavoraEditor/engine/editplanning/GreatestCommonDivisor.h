#pragma once
// The divisor that reduces a width and a height to an aspect ratio.

#include <cstdint>

namespace klavora::editor {

// Euclid with truncating remainders: gcd(a, 0) is a, gcd(0, 0) is 0, and a negative argument can
// give a negative result (callers pass positive sizes).
constexpr int64_t greatestCommonDivisor(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

} // namespace klavora::editor
