#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"

#include <gtest/gtest.h>

#include <limits>

namespace klavora::editor {
namespace {

using nlohmann::json;

// A placement record of the shape tools decode.
struct PlacementRow {
    static constexpr const char* strictTypeName = "Row";
    std::string mediaRef;
    std::optional<std::int64_t> trackIndex;
    std::int64_t startFrame = 0;
    std::optional<std::vector<double>> source;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"mediaRef", "trackIndex", "startFrame", "endFrame", "source"};
        return keys;
    }
    static PlacementRow decode(const StrictObject& object) {
        PlacementRow row;
        row.mediaRef = object.required<std::string>("mediaRef");
        row.trackIndex = object.optional<std::int64_t>("trackIndex");
        row.startFrame = object.required<std::int64_t>("startFrame");
        row.source = object.optional<std::vector<double>>("source");
        return row;
    }
};

struct PlacementInput {
    std::vector<PlacementRow> entries;
    std::optional<bool> dryRun;

    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"entries", "dryRun"};
        return keys;
    }
    static PlacementInput decode(const StrictObject& object) {
        return {object.required<std::vector<PlacementRow>>("entries"), object.optional<bool>("dryRun")};
    }
};

std::pair<std::string, std::optional<RefusalKind>> refusal(const json& args) {
    try {
        decodeStrictToolArguments<PlacementInput>(args, "clips_place");
    } catch (const ToolRefusal& r) {
        return {r.message(), r.kind()};
    }
    return {"", std::nullopt};
}

TEST(StrictToolArguments, DecodesAValidRecord) {
    auto input = decodeStrictToolArguments<PlacementInput>(
        json::parse(R"({"entries":[{"mediaRef":"m","startFrame":4.0,"source":[0,1.5],"trackIndex":null}]})"),
        "clips_place");
    ASSERT_EQ(input.entries.size(), 1u);
    EXPECT_EQ(input.entries[0].startFrame, 4);
    EXPECT_FALSE(input.entries[0].trackIndex);
    EXPECT_EQ(input.entries[0].source, (std::vector<double>{0, 1.5}));
    EXPECT_FALSE(input.dryRun);
}

TEST(StrictToolArguments, RefusesWithThePathOfTheFault) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<json, std::string>> cases = {
        {json{{"zeta", 1}, {"alpha", 2}, {"entries", "x"}}, "clips_place does not take 'alpha', 'zeta'. It takes: dryRun, entries."},
        {json{{"entries", {{{"mediaRef", "m"}, {"startFrame", 0}, {"source", {0.0, nan}}}}}},
         "clips_place.entries[0].source[1] is not a finite number."},
        {json{{"entries", "x"}}, "clips_place.entries takes Array<Row>, and the value sent is another type."},
        {json::object(), "clips_place is missing 'entries', which is required."},
        {json{{"entries", {{{"mediaRef", "m"}, {"startFrame", 0}}, {{"startFrame", 0}}}}},
         "clips_place.entries[1] is missing 'mediaRef', which is required."},
        {json{{"entries", {{{"mediaRef", "m"}, {"startFrame", "3"}}}}},
         "clips_place.entries[0].startFrame takes Int, and the value sent is another type."},
        {json{{"entries", {{{"mediaRef", "m"}, {"startFrame", nullptr}}}}},
         "clips_place.entries[0].startFrame is null; it takes Int."},
        {json{{"entries", {{{"mediaRef", "m"}, {"startFrame", 1.5}}}}},
         "clips_place.entries[0].startFrame: Parsed JSON number <1.5> does not fit in Int."},
        {json{{"entries", json::array()}, {"dryRun", 1}}, "clips_place.dryRun takes Bool, and the value sent is another type."},
    };
    for (const auto& [args, message] : cases) {
        auto [text, kind] = refusal(args);
        EXPECT_EQ(text, message);
        EXPECT_EQ(kind, message.find("does not take") != std::string::npos ? RefusalKind::unknownField
                                                                            : RefusalKind::invalidValue);
    }
}

TEST(StrictToolArguments, RowKeysAreCheckedOnlyWhenAskedAndAfterDecoding) {
    const json args = {{"entries", {{{"mediaRef", "m"}, {"startFrame", 0}}, {{"mediaRef", "n"}, {"startFrame", 1}, {"clipId", "c"}}}}};
    EXPECT_NO_THROW(decodeStrictToolArguments<PlacementInput>(args, "clips_place"));
    try {
        rejectUnknownRowArguments("entries", args, std::nullopt, PlacementRow::strictKeys());
        ADD_FAILURE();
    } catch (const ToolRefusal& r) {
        EXPECT_EQ(r.message(), "entries[1] does not take 'clipId'. It takes: endFrame, mediaRef, source, startFrame, trackIndex.");
        EXPECT_EQ(r.kind(), RefusalKind::unknownField);
    }
    EXPECT_NO_THROW(rejectUnknownRowArguments("entries", json{{"entries", "x"}}, std::nullopt, PlacementRow::strictKeys()));
}

TEST(StrictToolArguments, TransformRangeAndNumberText) {
    EXPECT_NO_THROW(checkTransformRange("transform", {{"width", 100.0}, {"height", std::nullopt}}));
    try {
        checkTransformRange("transform", {{"centerX", 0.5}, {"width", -100.5}});
        ADD_FAILURE();
    } catch (const ToolRefusal& r) {
        EXPECT_EQ(r.message(), "transform.width is -100.5; it takes -100.0 to 100.0.");
        EXPECT_FALSE(r.kind());
    }
    EXPECT_EQ(numberText(150), "150.0");
    EXPECT_EQ(numberText(0.5), "0.5");
    EXPECT_EQ(numberText(1e16), "1e+16");
    EXPECT_EQ(numberText(1e-5), "1e-05");
    EXPECT_EQ(numberText(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace klavora::editor
