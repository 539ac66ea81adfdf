// Typed number entry: one commit per session, the unit's message, the range and the rounding, and
// the field that runs a session per entry.
#include "KlavoraEditor/ui/clipstatus/NumberField.h"

#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace klavora::editor {
namespace {

void app() { documenttest::ensureApplication(); }

struct Recorded {
    std::vector<double> commits;
    std::vector<double> clamps;
};

NumberFieldTextEdit session(Recorded& seen, double lower, double upper, std::optional<int> decimals = std::nullopt,
                            std::string suffix = "") {
    NumberFieldTextEdit edit;
    edit.lower = lower;
    edit.upper = upper;
    edit.decimals = decimals;
    edit.suffix = std::move(suffix);
    edit.onClamped = [&seen](double v) { seen.clamps.push_back(v); };
    edit.onCommit = [&seen](double v) { seen.commits.push_back(v); };
    return edit;
}

TEST(NumberFieldTextEdit, CommitsOnceHeldToTheRangeAndRounded) {
    struct Case {
        const char* text;
        double lower, upper;
        std::optional<int> decimals;
        double committed;
        std::vector<double> clamps;
    };
    const Case cases[] = {
        {"150", 0, 100, std::nullopt, 100, {150}},
        {"100", 0, 100, std::nullopt, 100, {}},
        {"2.25", -10, 10, 1, 2.3, {}},
        {"-2.25", -10, 10, 1, -2.3, {}},
        {" 7.6 ", -10, 10, -3, 8, {}},
        {"9.96", 0, 9.97, 1, 9.97, {}},  // rounding past the bound is held again
        {"-0.5", 0, 1, 0, 0, {-0.5}},
    };
    for (const Case& c : cases) {
        Recorded seen;
        auto edit = session(seen, c.lower, c.upper, c.decimals);
        const auto outcome = edit.commit(c.text);
        ASSERT_TRUE(outcome) << c.text;
        ASSERT_TRUE(std::holds_alternative<NumberFieldTextEdit::Committed>(*outcome)) << c.text;
        EXPECT_DOUBLE_EQ(std::get<NumberFieldTextEdit::Committed>(*outcome).value, c.committed) << c.text;
        EXPECT_EQ(seen.commits, std::vector<double>{c.committed}) << c.text;
        EXPECT_EQ(seen.clamps, c.clamps) << c.text;
        EXPECT_FALSE(edit.commit("5"));  // a session commits at most once
        EXPECT_EQ(seen.commits.size(), 1u);
    }
}

TEST(NumberFieldTextEdit, TextThatIsNoNumberNamesTheUnitAndStaysOpen) {
    Recorded seen;
    auto plain = session(seen, 0, 100);
    auto outcome = plain.commit("fast");
    ASSERT_TRUE(outcome && std::holds_alternative<NumberFieldTextEdit::Invalid>(*outcome));
    EXPECT_EQ(std::get<NumberFieldTextEdit::Invalid>(*outcome).message, "Enter a number.");

    auto withUnit = session(seen, 0, 100, std::nullopt, " fps ");
    for (const char* text : {"", "twelve", "12 frames", "1e999", "12.5.1"}) {
        outcome = withUnit.commit(text);
        ASSERT_TRUE(outcome && std::holds_alternative<NumberFieldTextEdit::Invalid>(*outcome)) << text;
        EXPECT_EQ(std::get<NumberFieldTextEdit::Invalid>(*outcome).message, "Enter a number in fps.") << text;
    }
    EXPECT_TRUE(seen.commits.empty());
    outcome = withUnit.commit("24 fps");  // corrected: the same session commits
    ASSERT_TRUE(outcome && std::holds_alternative<NumberFieldTextEdit::Committed>(*outcome));
    EXPECT_EQ(seen.commits, std::vector<double>{24});
}

TEST(NumberFieldTextEdit, TypedNumbersAreDividedByTheDisplayMultiplier) {
    EXPECT_EQ(parseNumberFieldText("50%", "%", 100), 0.5);
    EXPECT_EQ(parseNumberFieldText("+3", "", 1), 3);
    EXPECT_EQ(parseNumberFieldText("3", "", 0), 3);  // no multiplier to divide by
    EXPECT_FALSE(parseNumberFieldText("nan", "", 1));
}

TEST(NumberField, EachEntryCommitsThroughItsOwnSession) {
    app();
    NumberField field;
    field.lower = 0;
    field.upper = 4;
    field.displayMultiplier = 100;
    field.format = "%.0f";
    field.valueSuffix = "%";
    field.valueDecimals = 2;
    std::vector<double> commits;
    std::vector<double> clamps;
    field.onCommit = [&](double v) { commits.push_back(v); };
    field.onClamped = [&](double v) { clamps.push_back(v); };
    field.setValue(1);
    EXPECT_EQ(field.text(), "100%");

    field.beginTyping();
    EXPECT_EQ(field.text(), "100");
    field.setText("speed");
    EXPECT_FALSE(field.commitTyping());
    EXPECT_EQ(field.message(), std::optional<std::string>("Enter a number in %."));
    EXPECT_TRUE(field.isTyping());
    field.setText("250 %");
    EXPECT_TRUE(field.commitTyping());
    EXPECT_EQ(commits, std::vector<double>{2.5});
    EXPECT_EQ(field.text(), "250%");

    field.beginTyping();
    field.setText("900");
    EXPECT_TRUE(field.commitTyping());
    EXPECT_EQ(commits, (std::vector<double>{2.5, 4}));
    EXPECT_EQ(clamps, std::vector<double>{9});

    field.beginTyping();
    field.setText("1");
    field.cancelTyping();
    EXPECT_EQ(commits.size(), 2u);
    EXPECT_EQ(field.value(), std::optional<double>(4));
    EXPECT_EQ(field.text(), "400%");
}

} // namespace
} // namespace klavora::editor
