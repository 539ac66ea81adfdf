#include "KlavoraEditor/core/foundation/JsonReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using klavora::editor::JsonReader;
using klavora::editor::JsonReadError;

TEST(CanonicalJsonReader, ReadsWithBomAndWhiteSpace) {
    auto value = JsonReader::read("\xEF\xBB\xBF  {\"a\": [1, 2.5, \"x\"]}\n");
    EXPECT_EQ(value["a"][1].get<double>(), 2.5);
}

TEST(CanonicalJsonReader, RefusesBadInputWithMessages) {
    struct Case { std::string text; std::size_t maxBytes; std::size_t maxDepth; const char* fragment; };
    const Case cases[] = {
        {"{\"a\":1", 100, 10, "malformed"},
        {"{} trailing", 100, 10, "malformed"},
        {"", 100, 10, "malformed"},
        {"PADDED", 100, 10, "exceeds the limit of 100 bytes"},
        {"[[[[1]]]]", 100, 3, "deeper than 3 levels"},
        {"{\"a\":{\"b\":{\"c\":{}}}}", 100, 3, "deeper than 3 levels"},
    };
    for (const auto& c : cases) {
        try {
            std::string text = c.text == "PADDED" ? std::string(101, ' ') : c.text;
            JsonReader::read(text, c.maxBytes, c.maxDepth);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const JsonReadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
    EXPECT_NO_THROW(JsonReader::read("[[[1]]]", 100, 3));
}

TEST(CanonicalJsonReader, DeepNestingDoesNotExhaustTheStack) {
    std::string text(200000, '[');
    nlohmann::json out;
    EXPECT_FALSE(JsonReader::tryRead(text, out));
}
