#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using klavora::editor::CanonicalJsonWriter;
using klavora::editor::JsonEncodingError;
using nlohmann::json;

TEST(CanonicalJsonWriter, GoldenDocumentBytes) {
    nlohmann::ordered_json doc;
    doc["timelines"] = nlohmann::ordered_json::array({{{"id", "A/B"}, {"fps", 30}, {"speed", 1.5}, {"w", 1920.0}}});
    doc["klavoraFormat"] = 4;
    doc["Zeta"] = nullptr;
    doc["alpha"] = json::array({true, false, -0.0, 0.1, 1e300, -2.5e-8});
    EXPECT_EQ(CanonicalJsonWriter::write(doc),
              R"({"Zeta":null,"alpha":[true,false,-0,0.1,1e+300,-2.5e-08],"klavoraFormat":4,)"
              R"("timelines":[{"fps":30,"id":"A\/B","speed":1.5,"w":1920}]})");
}

TEST(CanonicalJsonWriter, StringEscapes) {
    std::string text = "q\" b\\ s/ \b\f\n\r\t \x01\x1f \xC3\xA9 \xF0\x9F\x8E\xAC";
    text.push_back('\0');
    json value = text;
    EXPECT_EQ(CanonicalJsonWriter::write(value), "\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t \\u0001\\u001f \xC3\xA9 \xF0\x9F\x8E\xAC\\u0000\"");
}

TEST(CanonicalJsonWriter, KeysInByteOrder) {
    // Upper case before lower case, multibyte after ASCII, whatever order the container kept.
    nlohmann::ordered_json doc;
    doc["\xC3\xA9"] = 1;
    doc["b"] = 2;
    doc["B"] = 3;
    doc["a"] = 4;
    doc["a\x01"] = 5;
    EXPECT_EQ(CanonicalJsonWriter::write(doc), "{\"B\":3,\"a\":4,\"a\\u0001\":5,\"b\":2,\"\xC3\xA9\":1}");
    EXPECT_EQ(CanonicalJsonWriter::write(json(doc)), CanonicalJsonWriter::write(doc));
}

TEST(CanonicalJsonWriter, DoublesRoundTripShortest) {
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {0.1 + 0.2, "0.30000000000000004"}, {5.0, "5"}, {-12.0, "-12"}, {1e15, "1000000000000000"},
        {9007199254740992.0, "9007199254740992"}, {1e21, "1e+21"}, {0.5, "0.5"}, {1.0 / 3, "0.3333333333333333"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"}, {123456.789, "123456.789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalJsonWriter::formatDouble(c.value), c.text);
        EXPECT_EQ(std::strtod(CanonicalJsonWriter::formatDouble(c.value).c_str(), nullptr), c.value);
    }
}

TEST(CanonicalJsonWriter, IntegersOfEveryWidthAndNoTrailingNewline) {
    json doc = {{"big", std::numeric_limits<std::uint64_t>::max()}, {"min", std::numeric_limits<std::int64_t>::min()}};
    EXPECT_EQ(CanonicalJsonWriter::write(doc), R"({"big":18446744073709551615,"min":-9223372036854775808})");
    EXPECT_EQ(CanonicalJsonWriter::write(json::object()), "{}");
    EXPECT_EQ(CanonicalJsonWriter::write(json::array()), "[]");
}

TEST(CanonicalJsonWriter, RefusesWhatJsonCannotHold) {
    EXPECT_THROW(CanonicalJsonWriter::write(json(std::nan(""))), JsonEncodingError);
    EXPECT_THROW(CanonicalJsonWriter::write(json::array({std::numeric_limits<double>::infinity()})), JsonEncodingError);
    EXPECT_THROW(CanonicalJsonWriter::write(json(std::string("bad \xC3"))), JsonEncodingError);
    EXPECT_THROW(CanonicalJsonWriter::write(json(std::string("surrogate \xED\xA0\x80"))), JsonEncodingError);
    EXPECT_THROW(CanonicalJsonWriter::write(json(std::string("overlong \xC0\xAF"))), JsonEncodingError);
}

TEST(CanonicalJsonWriter, ReadsBackToTheSameValue) {
    json doc = json::parse(R"({"a":[1,2.25,{"z":"x/y","b":null}],"n":-3e-7,"s":"\u00e9\ud83c\udfac"})");
    auto text = CanonicalJsonWriter::write(doc);
    EXPECT_EQ(json::parse(text), doc);
    EXPECT_EQ(CanonicalJsonWriter::write(json::parse(text)), text);
}
