#include "src/ui_commands/config_commands/config_commands_args.h"
#include "src/host/dispatch/tests/decode_cases.h"

#include <gtest/gtest.h>

namespace klavora::config_commands {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

TEST(ArgsConfigCommands, ValueNullRemovesAndFalsyValuesAreKept) {
    EXPECT_FALSE(decoded<ConfigSetFieldArgs>(R"({"scope":"global","key":"git.branch_prefix","value":null})").value);
    EXPECT_FALSE(decoded<ConfigSetFieldArgs>(R"({"scope":"global","key":"k"})").value);
    for (const char* v : {"false", "0", "\"\"", "{}"}) {
        auto a = decoded<ConfigSetFieldArgs>(std::string(R"({"scope":"global","key":"k","value":)") + v + "}");
        ASSERT_TRUE(a.value) << v;
        EXPECT_EQ(a.value->dump(), v);
    }
    expect_cases<ConfigSetFieldArgs>({
        {R"({"scope":"nowhere","key":"k"})", ""},
        {R"({"key":"k"})", "missing field `scope`"},
        {R"([null,"global","k"])", "invalid length 3, expected struct ConfigSetFieldArgs with 4 elements"},
    });
}

}  // namespace
}  // namespace klavora::config_commands
