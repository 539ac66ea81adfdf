#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/TextStyle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

using nlohmann::json;

// The failure's path and reason, or "" when the style reads.
std::pair<std::string, std::string> failure(const json& in) {
    try {
        (void)in.get<TextStyle>();
    } catch (const DecodingError& e) {
        return {e.path(), e.reason()};
    }
    return {};
}

json color(double a) { return json{{"r", 0}, {"g", 0}, {"b", 0}, {"a", a}}; }

TEST(TextStyleJson, EmptyObjectIsTheDefaultStyleAndWritesTenKeys) {
    const TextStyle style = json::object().get<TextStyle>();
    EXPECT_EQ(style, TextStyle{});
    EXPECT_EQ(style.fontName, "Helvetica-Bold");
    EXPECT_TRUE(style.isBold);  // the weight its name says, though this machine lacks the font
    EXPECT_FALSE(style.isItalic);
    const json written = style;
    EXPECT_EQ(written.size(), 10u);
    EXPECT_EQ(written, (json{{"fontName", "Helvetica-Bold"},
                             {"fontSize", 96.0},
                             {"fontScale", 1.0},
                             {"isBold", true},
                             {"isItalic", false},
                             {"color", {{"r", 1.0}, {"g", 1.0}, {"b", 1.0}, {"a", 1.0}}},
                             {"alignment", "center"},
                             {"shadow", {{"enabled", true}, {"color", {{"r", 0.0}, {"g", 0.0}, {"b", 0.0}, {"a", 0.6}}},
                                         {"offsetX", 0.0}, {"offsetY", -2.0}, {"blur", 6.0}}},
                             {"background", {{"enabled", false}, {"color", {{"r", 0.0}, {"g", 0.0}, {"b", 0.0}, {"a", 0.6}}}}},
                             {"border", {{"enabled", false}, {"color", {{"r", 0.0}, {"g", 0.0}, {"b", 0.0}, {"a", 1.0}}}}}}));
}

TEST(TextStyleJson, RangesAndTheirMessages) {
    struct Case {
        json in;
        std::string path;
        std::string reason;
    };
    const std::vector<Case> accepted = {
        {{{"fontSize", 12}}, "", ""},           {{{"fontSize", 300}}, "", ""},
        {{{"fontWeight", 1}}, "", ""},          {{{"fontWeight", 1000}}, "", ""},
        {{{"letterSpacing", -500}}, "", ""},    {{{"wrapWidth", 0.2}}, "", ""},
        {{{"color", {{"r", 0}, {"g", 1}, {"b", 0}, {"a", 1}}}}, "", ""},
    };
    for (const Case& c : accepted) EXPECT_EQ(failure(c.in).first, "") << c.in;
    const std::vector<Case> refused = {
        {{{"fontSize", 11.9}}, "fontSize", "fontSize must be between 12.0 and 300.0"},
        {{{"fontScale", 0.01}}, "fontScale", "fontScale must be between 0.05 and 100.0"},
        {{{"fontWeight", 0}}, "fontWeight", "fontWeight must be between 1 and 1000"},
        {{{"fontWeight", 1001}}, "fontWeight", "fontWeight must be between 1 and 1000"},
        {{{"letterSpacing", -500.5}}, "letterSpacing", "letterSpacing must be between -500.0 and 500.0"},
        {{{"lineHeight", 11}}, "lineHeight", "lineHeight must be between 0.1 and 10.0"},
        {{{"borderWidth", -1}}, "borderWidth", "borderWidth must be between 0.0 and 500.0"},
        {{{"wrapWidth", 0}}, "wrapWidth", "wrapWidth must be between 0.2 and 1.0"},
        {{{"emphasisColor", color(1.2)}}, "emphasisColor", "RGBA components must be between 0 and 1"},
        {{{"shadow", {{"color", color(1.2)}}}}, "shadow.color", "RGBA components must be between 0 and 1"},
        {{{"fillGradient", {color(1), color(1.2)}}}, "fillGradient[1]", "RGBA components must be between 0 and 1"},
        {{{"fillGradient", {color(1)}}}, "fillGradient", "fillGradient needs 2 to 4 colors"},
        {{{"fillGradient", {color(1), color(1), color(1), color(1), color(1)}}}, "fillGradient",
         "fillGradient needs 2 to 4 colors"},
        {{{"shadows", {{{"blur", -1}}}}}, "shadows[0]", "shadow geometry is outside the supported range"},
        {{{"box", {{"padding", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 2000.5}}}, {"cornerRadius", 0},
                   {"borderWidth", 0}, {"borderColor", color(1)}}}},
         "box", "box padding, cornerRadius or borderWidth is outside the supported range"},
        // A relative size out of range wins over a later field that is also wrong.
        {{{"secondaryLineStyle", {{"target", "last"}, {"relativeSize", 0.05}, {"spacingBeforeEm", 0}}},
          {"fontWeight", 0}},
         "secondaryLineStyle", "secondary relativeSize must be between 0.1 and 10.0"},
        {{{"secondaryLineStyle", {{"target", "last"}, {"relativeSize", 1}, {"spacingBeforeEm", 11}}}},
         "secondaryLineStyle", "secondary spacingBeforeEm must be between 0.0 and 10.0"},
    };
    for (const Case& c : refused) {
        const auto [path, reason] = failure(c.in);
        EXPECT_EQ(path, c.path) << c.in;
        EXPECT_EQ(reason, c.reason) << c.in;
    }
    EXPECT_NE(failure(json{{"box", {{"padding", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}},
                                    {"cornerRadius", 0}, {"borderWidth", 0}}}}).first, "");  // borderColor missing
    EXPECT_NE(failure(json{{"alignment", "justified"}}).first, "");
}

TEST(TextStyleJson, ListsAndOptionalFields) {
    json shadows = json::array();
    for (int i = 0; i < 32; ++i) shadows.push_back(json::object());
    const TextStyle many = json{{"shadows", shadows}}.get<TextStyle>();
    EXPECT_EQ(many.shadows->size(), 32u);
    EXPECT_EQ(many.shadows->front(), TextStyle::Shadow{});  // an empty entry is the default shadow
    shadows.push_back(json::object());
    EXPECT_EQ(failure(json{{"shadows", shadows}}).second, "shadows may hold at most 32 entries");

    json words = json::array();
    for (int i = 0; i < 200; ++i) words.push_back("w");
    EXPECT_EQ(failure(json{{"emphasisWords", words}}).first, "");
    words.push_back("w");
    EXPECT_EQ(failure(json{{"emphasisWords", words}}).second, "emphasisWords may hold at most 200 words");

    const TextStyle empty = json{{"emphasisWords", json::array()}}.get<TextStyle>();
    ASSERT_TRUE(empty.emphasisWords);
    EXPECT_EQ(json(empty)["emphasisWords"], json::array());

    // Absent and "none" are different styles.
    TextStyle none;
    none.textCase = TextStyle::TextCase::none;
    EXPECT_NE(none, TextStyle{});

    // A full round trip keeps every field; -0 and 0 hash alike.
    const json full{{"fontName", "DejaVu Sans"}, {"isBold", false}, {"fontWeight", 600}, {"letterSpacing", 2},
                    {"lineHeight", 1.2}, {"textCase", "capitalize"}, {"borderWidth", 3}, {"verticalAnchor", "top"},
                    {"captionStyleId", "bold-pop"}, {"fillGradient", {color(1), color(0.5)}},
                    {"emphasisWords", {"big"}}, {"emphasisColor", color(1)}, {"wrapWidth", 0.8},
                    {"outlineOutside", true},
                    {"secondaryLineStyle", {{"target", "first"}, {"relativeSize", 0.5}, {"isItalic", true},
                                            {"spacingBeforeEm", 0.2}}}};
    const TextStyle style = full.get<TextStyle>();
    EXPECT_EQ(json(style).get<TextStyle>(), style);
    TextStyle negativeZero = style;
    negativeZero.shadow.offsetX = -0.0;
    TextStyle zero = style;
    zero.shadow.offsetX = 0.0;
    EXPECT_EQ(negativeZero.hash(), zero.hash());
    EXPECT_NE(style.hash(), TextStyle{}.hash());
}

TEST(TextStyleJson, BoldAndItalicFollowTheNamedFont) {
    EXPECT_FALSE((json{{"fontName", "DejaVu Sans"}}.get<TextStyle>().isBold));
    const TextStyle face = json{{"fontName", "DejaVuSans-BoldOblique"}}.get<TextStyle>();
    EXPECT_TRUE(face.isBold);
    EXPECT_TRUE(face.isItalic);
    const TextStyle unknown = json{{"fontName", "Quxbar Display"}}.get<TextStyle>();
    EXPECT_FALSE(unknown.isBold);
    EXPECT_FALSE(unknown.isItalic);
    EXPECT_FALSE((json{{"fontName", "DejaVuSans-Bold"}, {"isBold", false}}.get<TextStyle>().isBold));
}

TEST(TextStyleJson, EarlierSpelledOutColourKeysStillRead) {
    const json earlier{{"emphasisColor", {{"red", 1.0}, {"green", 0.839}, {"blue", 0.039}, {"alpha", 1.0}}}};
    const TextStyle style = earlier.get<TextStyle>();
    EXPECT_DOUBLE_EQ(style.emphasisColor->g, 0.839);
    EXPECT_EQ(json(style)["emphasisColor"], (json{{"r", 1.0}, {"g", 0.839}, {"b", 0.039}, {"a", 1.0}}));
}

TEST(TextStyleJson, DecorationsTest) {
    TextStyle style;
    EXPECT_FALSE(textStyleHasDecorations(style));
    style.textCase = TextStyle::TextCase::none;
    EXPECT_FALSE(textStyleHasDecorations(style));
    style.textCase = TextStyle::TextCase::upper;
    EXPECT_TRUE(textStyleHasDecorations(style));
    style.textCase.reset();
    style.letterSpacing = 0;
    EXPECT_TRUE(textStyleHasDecorations(style));
    style.secondaryLineStyle = TextStyle::SecondaryLineStyle{};
    EXPECT_FALSE(textStyleHasDecorations(style));
    TextStyle placed;
    placed.emphasisColor = TextStyle::RGBA{};
    placed.verticalAnchor = TextStyle::VerticalAnchor::top;
    placed.captionStyleId = "x";
    EXPECT_FALSE(textStyleHasDecorations(placed));
}

} // namespace
} // namespace klavora::editor
