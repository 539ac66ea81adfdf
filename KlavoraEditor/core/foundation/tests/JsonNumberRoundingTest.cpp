#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/foundation/JsonNumberRounding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace klavora::editor;
using nlohmann::json;

TEST(CanonicalJsonRounding, RoundsDoublesHalfAwayFromZero) {
    struct Case { double in; std::int16_t scale; const char* out; };
    const Case cases[] = {
        {0.1 + 0.2, 3, "0.3"}, {1.23456, 3, "1.235"}, {-1.23456, 3, "-1.235"}, {2.5, 3, "2.5"}, {5.0, 3, "5"},
        {2.675, 2, "2.68"}, {-0.0005, 3, "-0.001"}, {0.0004, 3, "0"}, {-0.0004, 3, "0"}, {9.9996, 3, "10"},
        {1234.5, -2, "1200"}, {1250.0, -2, "1300"}, {1e-20, 3, "0"}, {1e300, 3, "1e+300"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CanonicalJsonWriter::write(jsonValueFromFoundation(json(c.in), c.scale)), c.out) << c.in;
}

TEST(CanonicalJsonRounding, LeavesEverythingElseAndRecurses) {
    json tree = json::parse(R"({"big":9007199254740993,"flag":true,"off":false,"s":"1.23456","n":null,
        "list":[{"x":0.123456,"deep":[[1.00049]]},{}],"empty":[]})");
    tree["inf"] = std::numeric_limits<double>::infinity();
    tree["nan"] = std::numeric_limits<double>::quiet_NaN();
    auto out = jsonValueFromFoundation(tree, 3);
    EXPECT_EQ(CanonicalJsonWriter::write(out),
              R"({"big":9007199254740993,"empty":[],"flag":true,"inf":null,"list":[{"deep":[[1]],"x":0.123},{}],)"
              R"("n":null,"nan":null,"off":false,"s":"1.23456"})");
}
