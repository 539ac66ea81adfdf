#pragma once
// Table-driven checks of record decoding for the argument-record tests.

#include "src/host/dispatch/decode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klavora::dispatch::test_support {

// The message of a failed decode, or "" when the text decodes.
template <class T>
std::string decode_error(const std::string& json_text) {
    try {
        (void)decode::value<T>(Json::parse(json_text));
    } catch (const DecodeError& e) {
        return e.what();
    }
    return "";
}

template <class T>
T decoded(const std::string& json_text) {
    return decode::value<T>(Json::parse(json_text));
}

struct DecodeCase {
    std::string json;
    std::string error;  // "" when the value must decode
};

template <class T>
void expect_cases(const std::vector<DecodeCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(decode_error<T>(c.json), c.error) << c.json;
}

}  // namespace klavora::dispatch::test_support
