#include "KlavoraEditor/core/model/SequenceCue.h"
#include "KlavoraEditor/core/model/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

constexpr const char* kInvalid = "A marker needs a unique id, a valid timeline frame and a name of 1 to 80 characters.";

std::string issueOf(const std::vector<SequenceCue>& markers) {
    try {
        SequenceCue::validate(markers);
    } catch (const CueIssue& issue) {
        return issue.message();
    }
    return "";
}

std::string repeat(const std::string& unit, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += unit;
    return out;
}

TEST(SequenceCueValidation, SingleMarkerRules) {
    struct Case {
        SequenceCue cue;
        bool valid;
    };
    for (const auto& c : std::vector<Case>{
             {{"a", 0, "Intro"}, true},
             {{"a", 100'000'000, "End"}, true},
             {{"a", -1, "x"}, false},
             {{"a", 100'000'001, "x"}, false},
             {{"", 5, "x"}, false},
             {{"a", 5, repeat("n", 80)}, true},
             {{"a", 5, repeat("n", 81)}, false},
             {{"a", 5, repeat("e\xCC\x81", 80)}, true},  // letter + combining mark counts once
             {{"a", 5, "\xF0\x9F\x8E\xAC Scene"}, true},
             {{"a", 5, "   "}, false},
             {{"a", 5, " lead"}, false},
             {{"a", 5, "trail\n"}, false},
             {{"a", 5, "inner space"}, true},
             {{"a", 5, "line\nbreak"}, false},
             {{"a", 5, "tab\there"}, false},
             {{"a", 5, "zero\xE2\x80\x8Bwidth"}, false},  // U+200B, category Cf
             {{"a", 5, "sep\xE2\x80\xA8line"}, false},    // U+2028
         }) {
        EXPECT_EQ(issueOf({c.cue}), c.valid ? "" : kInvalid) << c.cue.name;
    }
}

TEST(SequenceCueValidation, ListRules) {
    EXPECT_EQ(issueOf({}), "");
    std::vector<SequenceCue> many;
    for (int i = 0; i < 10'000; ++i) many.push_back({"m" + std::to_string(i), i, "M"});
    EXPECT_EQ(issueOf(many), "");
    many.push_back({"extra", 1, "M"});
    EXPECT_EQ(issueOf(many), "A timeline can hold up to 10,000 markers.");
    EXPECT_EQ(issueOf({{"a", 1, "Same"}, {"a", 2, "Other"}}), kInvalid);
    EXPECT_EQ(issueOf({{"\xC3\xA9", 1, "A"}, {"e\xCC\x81", 2, "B"}}), kInvalid);  // canonically equal ids
    EXPECT_EQ(issueOf({{"a", 1, "Same"}, {"b", 1, "Same"}}), "");
}

TEST(SequenceCueJson, AllKeysRequired) {
    using nlohmann::json;
    auto cue = json{{"id", "m"}, {"frame", 12}, {"name", "Beat"}, {"color", "red"}}.get<SequenceCue>();
    EXPECT_EQ(cue, (SequenceCue{"m", 12, "Beat"}));
    EXPECT_EQ(json(cue), (json{{"id", "m"}, {"frame", 12}, {"name", "Beat"}}));
    EXPECT_THROW((void)json({{"id", "m"}, {"frame", 1}}).get<SequenceCue>(), DecodingError);
    EXPECT_THROW((void)json({{"id", 3}, {"frame", 1}, {"name", "x"}}).get<SequenceCue>(), DecodingError);
}

} // namespace
} // namespace klavora::editor
