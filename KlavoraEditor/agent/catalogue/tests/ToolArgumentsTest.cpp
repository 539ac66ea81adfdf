#include "KlavoraEditor/agent/catalogue/ToolArguments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace klavora::editor {
namespace {

using nlohmann::json;

std::string refusalOf(const std::function<void()>& read, std::optional<RefusalKind>* kind = nullptr) {
    try {
        read();
    } catch (const ToolRefusal& refusal) {
        if (kind) *kind = refusal.kind();
        return refusal.message();
    }
    return "";
}

TEST(ToolArgumentClassifiers, BooleansAreNeverNumbers) {
    EXPECT_FALSE(toolNumberValue(json(true)));
    EXPECT_FALSE(toolWholeNumberValue(json(false)));
    EXPECT_EQ(toolWholeNumberValue(json(3.0)), 3);
    EXPECT_FALSE(toolWholeNumberValue(json(3.5)));
    EXPECT_FALSE(toolWholeNumberValue(json("3")));
    EXPECT_FALSE(toolWholeNumberValue(json(1e19)));
    EXPECT_FALSE(toolWholeNumberValue(json(std::numeric_limits<std::uint64_t>::max())));
    EXPECT_EQ(toolWholeNumberValue(json(-9223372036854775807LL - 1)), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(std::isinf(*toolNumberValue(json(std::numeric_limits<double>::infinity()))));
}

TEST(ToolArgumentReaders, AcceptAndRefuseAsTheirTablesSay) {
    const json args = {{"s", ""},      {"n", 2.0},       {"half", 2.5},   {"flag", true},  {"one", 1},
                       {"big", 1e19},  {"null", nullptr}, {"list", {"a", "b"}}, {"mixed", {"a", 1}}, {"text", "1.5"},
                       {"hex", "0x10"}, {"inf", "inf"},   {"lead", " 1.5"}, {"TRUE", "TRUE"}, {"true", "true"}};
    EXPECT_EQ(toolArgumentString("s", args), "");
    EXPECT_FALSE(toolArgumentOptionalString("s", args));
    EXPECT_EQ(refusalOf([&] { toolArgumentString("missing", args); }), "missing is required.");
    EXPECT_EQ(refusalOf([&] { toolArgumentString("n", args); }), "n is required.");

    EXPECT_EQ(toolArgumentInt("n", args), 2);
    EXPECT_EQ(refusalOf([&] { toolArgumentInt("half", args, "tool.half"); }), "tool.half takes a whole number.");
    EXPECT_EQ(refusalOf([&] { toolArgumentInt("flag", args); }), "flag takes a whole number.");
    EXPECT_EQ(refusalOf([&] { toolArgumentInt("null", args); }), "null takes a whole number.");
    EXPECT_EQ(refusalOf([&] { toolArgumentInt("big", args); }), "big takes a whole number.");
    EXPECT_FALSE(toolArgumentOptionalInt("big", args));
    EXPECT_EQ(refusalOf([&] { toolArgumentOptionalInt("half", args); }), "half takes a whole number.");
    EXPECT_FALSE(toolArgumentInt("missing", args));
    EXPECT_EQ(refusalOf([&] { toolArgumentRequiredInt("missing", args, "tool.missing"); }), "missing is required.");
    EXPECT_EQ(refusalOf([&] { toolArgumentRequiredInt("half", args, "tool.half"); }), "tool.half takes a whole number.");
    EXPECT_FALSE(toolArgumentLenientInt("half", args));

    EXPECT_FALSE(toolArgumentOptionalBool("one", args));
    EXPECT_FALSE(toolArgumentOptionalBool("TRUE", args));
    EXPECT_EQ(toolArgumentOptionalBool("true", args), true);
    EXPECT_EQ(toolArgumentOptionalBool("flag", args), true);

    EXPECT_EQ(toolArgumentFiniteNumber("text", args), 1.5);
    EXPECT_EQ(toolArgumentFiniteNumber("hex", args), 16.0);
    for (const char* key : {"inf", "lead", "flag", "null"})
        EXPECT_EQ(refusalOf([&] { toolArgumentFiniteNumber(key, args); }), std::string(key) + " takes a finite number.");

    EXPECT_EQ(toolArgumentStringArray("list", args), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(toolArgumentStringArray("missing", args).empty());
    for (const char* key : {"mixed", "null", "s"})
        EXPECT_EQ(refusalOf([&] { toolArgumentStringArray(key, args); }), std::string(key) + " takes an array of strings.");
}

TEST(ToolArgumentReaders, ColorsAndAlignments) {
    EXPECT_EQ(hexColorComponents(" #fff\n"), (ToolColor{1, 1, 1, 1}));
    EXPECT_EQ(hexColorComponents("00000080")->alpha, 128 / 255.0);
    EXPECT_FALSE(hexColorComponents("#12345"));
    EXPECT_EQ(refusalOf([] { toolArgumentHexColor(std::string("red"), "titles_add.color"); }),
              "titles_add.color: 'red' is not a hex color. Send #RRGGBB or #RRGGBBAA.");
    EXPECT_EQ(toolArgumentAlignment(std::string("right"), "x"), ToolTextAlignment::right);
    EXPECT_EQ(refusalOf([] { toolArgumentAlignment(std::string("Left"), "text_edit"); }),
              "text_edit: alignment 'Left' is not one of: left, center, right.");
}

TEST(UnknownKeyCheck, NamesEveryUnknownKeyInOrderAndNeverTheSilentOnes) {
    std::optional<RefusalKind> kind;
    const json args = {{"zoom", 1}, {"gainDB", 2}, {"action", "x"}, {"cutAggressiveness", 1}};
    EXPECT_EQ(refusalOf([&] { rejectUnknownToolArguments(args, {"clipIds", "action"}, "audio", {"cutAggressiveness"}); },
                        &kind),
              "audio does not take 'gainDB', 'zoom'. It takes: action, clipIds.");
    EXPECT_EQ(kind, RefusalKind::unknownField);
    EXPECT_EQ(refusalOf([&] { rejectUnknownToolArguments(json{{"a", 1}}, {}, "undo"); }),
              "undo does not take 'a'. It takes: none.");
    // A key sorting before the quote character still sorts by its own characters.
    EXPECT_EQ(refusalOf([&] { rejectUnknownToolArguments(json{{"a", 1}, {"a!", 1}}, {}, "t"); }),
              "t does not take 'a', 'a!'. It takes: none.");
    EXPECT_NO_THROW(rejectUnknownToolArguments(json::object(), {}, "undo"));
}

TEST(ToolArgumentHelpers, TrackRangeTailAndClamping) {
    EXPECT_EQ(trackIndexRangeMessage(7, 4), "is 7, and the tracks run 0 to 3");
    EXPECT_EQ(trackIndexRangeMessage(-1, 0), "is -1, and the timeline has no tracks yet");
    EXPECT_EQ(clampedRoundedInt(0, 100, std::nan("")), 0);
    EXPECT_EQ(clampedRoundedInt(0, 100, -3), 0);
    EXPECT_EQ(clampedRoundedInt(0, 100, 250), 100);
    EXPECT_EQ(clampedRoundedInt(0, 100, 2.5), 3);
    EXPECT_EQ(clampedRoundedInt(0, 100, 97.5), 98);
    EXPECT_EQ(clampedRoundedInt(-10, 100, -2.5), -3);
}

}  // namespace
}  // namespace klavora::editor
