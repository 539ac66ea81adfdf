#include "src/host/dispatch/decode.h"
#include "src/host/dispatch/tests/decode_cases.h"

#include <gtest/gtest.h>

namespace klavora::dispatch {
namespace {

struct Origin {
    std::optional<std::string> chat_id;
    std::int64_t depth = 0;
};

struct Sample {
    std::string name;
    bool flag = false;
    std::optional<std::string> mode;
    std::optional<Origin> origin;
    std::vector<std::string> tags;
    std::optional<std::int64_t> seq;
};

struct One {
    std::vector<std::string> ids;
};

}  // namespace

template <>
struct decode::Record<Origin> {
    static const RecordSchema& schema() {
        static const RecordSchema s{"Origin", {opt<&Origin::chat_id>("chatId"), def<&Origin::depth>("depth")}};
        return s;
    }
};
template <>
struct decode::Record<Sample> {
    static const RecordSchema& schema() {
        static const RecordSchema s{"Sample",
                                  {req<&Sample::name>("name"), def<&Sample::flag>("flag"), opt<&Sample::mode>("mode"),
                                   opt_def<&Sample::origin>("origin"), def<&Sample::tags>("tags"),
                                   opt_def<&Sample::seq>("seq")}};
        return s;
    }
};
template <>
struct decode::Record<One> {
    static const RecordSchema& schema() {
        static const RecordSchema s{"One", {req<&One::ids>("ids")}};
        return s;
    }
};

namespace {

template <class T>
std::string error_of(const std::string& json_text) {
    std::string error = test_support::decode_error<T>(json_text);
    return error.empty() ? "<decoded>" : error;
}

TEST(ArgsDecodeValue, RefusalsNameTheGivenValueAndTheExpectedType) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {error_of<std::string>("5"), "invalid type: integer `5`, expected a string"},
        {error_of<std::string>("null"), "invalid type: null, expected a string"},
        {error_of<std::string>("true"), "invalid type: boolean `true`, expected a string"},
        {error_of<std::string>("[1]"), "invalid type: sequence, expected a string"},
        {error_of<std::string>("{}"), "invalid type: map, expected a string"},
        {error_of<bool>(R"("true")"), R"(invalid type: string "true", expected a boolean)"},
        {error_of<bool>("1"), "invalid type: integer `1`, expected a boolean"},
        {error_of<std::int64_t>("5.0"), "invalid type: floating point `5.0`, expected i64"},
        {error_of<std::int64_t>("5e0"), "invalid type: floating point `5.0`, expected i64"},
        {error_of<std::int64_t>("1.7e12"), "invalid type: floating point `1700000000000.0`, expected i64"},
        {error_of<std::int64_t>("1.5"), "invalid type: floating point `1.5`, expected i64"},
        {error_of<std::int64_t>("-2.5e-7"), "invalid type: floating point `-0.00000025`, expected i64"},
        {error_of<std::int64_t>("18446744073709551616"),
         "invalid type: floating point `18446744073709552000.0`, expected i64"},
        {error_of<std::int64_t>("1e20"), "invalid type: floating point `100000000000000000000.0`, expected i64"},
        {error_of<std::int64_t>("-0.0"), "invalid type: floating point `-0.0`, expected i64"},
        {error_of<std::int64_t>("123.456"), "invalid type: floating point `123.456`, expected i64"},
        {error_of<std::int64_t>("18446744073709551615"),
         "invalid value: integer `18446744073709551615`, expected i64"},
        {error_of<std::int64_t>("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
        {error_of<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
        {error_of<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {error_of<std::uint32_t>("256.0"), "invalid type: floating point `256.0`, expected u32"},
        {error_of<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64"},
        {error_of<std::uint16_t>("70000"), "invalid value: integer `70000`, expected u16"},
        {error_of<double>(R"("1")"), R"(invalid type: string "1", expected f64)"},
        {error_of<std::vector<std::string>>("null"), "invalid type: null, expected a sequence"},
        {error_of<std::vector<std::string>>("[\"a\", 1]"), "invalid type: integer `1`, expected a string"},
        {error_of<bool>(R"("a\"b\\c\nd\u0001")"), R"(invalid type: string "a\"b\\c\nd\u{1}", expected a boolean)"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(ArgsDecodeValue, AcceptsTheWholeRangeAndWidensIntegersToFloat) {
    EXPECT_EQ(decode::value<std::int64_t>(Json::parse("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(decode::value<std::int64_t>(Json::parse("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(decode::value<std::uint64_t>(Json::parse("18446744073709551615")), UINT64_MAX);
    EXPECT_EQ(decode::value<std::uint32_t>(Json::parse("4294967295")), 4294967295u);
    EXPECT_DOUBLE_EQ(decode::value<double>(Json::parse("3")), 3.0);
    EXPECT_EQ(decode::value<std::string>(Json::parse(R"("")")), "");
    EXPECT_EQ(decode::value<std::optional<std::string>>(Json::parse("null")), std::nullopt);
    EXPECT_EQ(decode::value<Json>(Json::parse("null")), Json());
}

TEST(ArgsDecodeRecord, ObjectForm) {
    auto s = decode::value<Sample>(Json::parse(R"({"name":"n","zzz":{"bad":[]},"Flag":5})"));
    EXPECT_EQ(s.name, "n");
    EXPECT_FALSE(s.flag);
    EXPECT_FALSE(s.mode);
    EXPECT_FALSE(s.origin);
    EXPECT_TRUE(s.tags.empty());

    s = decode::value<Sample>(Json::parse(R"({"origin":["c", 3],"name":"x","mode":null,"tags":["a","b"],"seq":7})"));
    ASSERT_TRUE(s.origin);
    EXPECT_EQ(s.origin->chat_id, "c");
    EXPECT_EQ(s.origin->depth, 3);
    EXPECT_EQ(s.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.seq, 7);

    // A repeated key holds the value written last.
    s = decode::value<Sample>(Json::parse(R"({"name":"first","name":"last"})"));
    EXPECT_EQ(s.name, "last");
}

TEST(ArgsDecodeRecord, ArrayForm) {
    auto s = decode::value<Sample>(Json::parse(R"(["n", true, null])"));
    EXPECT_EQ(s.name, "n");
    EXPECT_TRUE(s.flag);
    EXPECT_FALSE(s.seq);
    s = decode::value<Sample>(Json::parse(R"(["n", false, "code", {"chatId": null}, ["t"], 4])"));
    ASSERT_TRUE(s.origin);
    EXPECT_FALSE(s.origin->chat_id);
    EXPECT_EQ(s.mode, "code");
    EXPECT_EQ(s.seq, 4);
    EXPECT_EQ(decode::value<One>(Json::parse("[[]]")).ids.size(), 0u);
}

TEST(ArgsDecodeRecord, Failures) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {error_of<Sample>("{}"), "missing field `name`"},
        {error_of<Sample>("null"), "invalid type: null, expected struct Sample"},
        {error_of<Sample>(R"("x")"), R"(invalid type: string "x", expected struct Sample)"},
        // A malformed member is reported before a missing field.
        {error_of<Sample>(R"({"flag":null})"), "invalid type: null, expected a boolean"},
        {error_of<Sample>(R"({"tags":null,"name":"n"})"), "invalid type: null, expected a sequence"},
        {error_of<Sample>(R"({"name":"n","origin":"c"})"), R"(invalid type: string "c", expected struct Origin)"},
        {error_of<Sample>(R"({"name":"n","origin":{"depth":2.0}})"),
         "invalid type: floating point `2.0`, expected i64"},
        // Defaulted fields are passed over before the non-defaulted one is reported.
        {error_of<Sample>(R"(["n"])"), "invalid length 2, expected struct Sample with 6 elements"},
        {error_of<Sample>("[]"), "invalid length 0, expected struct Sample with 6 elements"},
        {error_of<Sample>(R"(["n",false,null,null,[],null,1])"), "invalid length 7, expected fewer elements in array"},
        {error_of<One>("[]"), "invalid length 0, expected struct One with 1 element"},
        {error_of<Origin>("[]"), "invalid length 0, expected struct Origin with 2 elements"},
        {error_of<Origin>("[null,2,3]"), "invalid length 3, expected fewer elements in array"},
        {error_of<One>(R"({"IDS":[]})"), "missing field `ids`"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace klavora::dispatch
