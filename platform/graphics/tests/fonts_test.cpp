#include "platform/graphics/fonts.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace pg = platform::graphics;

namespace {

std::filesystem::path dejaVuFile(int weight) {
    for (const pg::FontFace& face : pg::family_faces("DejaVu Sans"))
        if (face.css_weight == weight && !face.italic) return face.file;
    return {};
}

}  // namespace

TEST(Fonts, FacesByFamilyPostScriptNameAndFullName) {
    const auto family = pg::family_faces("dejavu sans");
    ASSERT_FALSE(family.empty());
    EXPECT_TRUE(std::any_of(family.begin(), family.end(), [](const auto& f) { return f.css_weight == 700; }));

    const auto byPostScript = pg::faces_named("DejaVuSans-Bold");
    ASSERT_EQ(byPostScript.size(), 1u);
    EXPECT_EQ(byPostScript[0].family, "DejaVu Sans");
    EXPECT_EQ(byPostScript[0].css_weight, 700);
    EXPECT_FALSE(byPostScript[0].italic);

    EXPECT_FALSE(pg::faces_named("DejaVu Sans Bold Oblique").empty());
    EXPECT_TRUE(pg::faces_named("No Such Family Anywhere").empty());
    EXPECT_TRUE(pg::faces_named("").empty());

    const auto names = pg::family_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(Fonts, NamesReadAsFamilyWeightAndSlant) {
    const auto installedFace = pg::resolve_font_name("DejaVuSans-BoldOblique");
    EXPECT_TRUE(installedFace.installed);
    EXPECT_EQ(installedFace.family, "DejaVu Sans");
    EXPECT_EQ(installedFace.css_weight, 700);
    EXPECT_TRUE(installedFace.italic);

    const auto installedFamily = pg::resolve_font_name("DejaVu Sans");
    EXPECT_TRUE(installedFamily.installed);
    EXPECT_EQ(installedFamily.css_weight, 400);
    EXPECT_FALSE(installedFamily.italic);

    // A PostScript-style name of a font this machine lacks keeps what its style says.
    const auto absent = pg::resolve_font_name("Helvetica-BoldOblique");
    EXPECT_EQ(absent.family, "Helvetica");
    EXPECT_EQ(absent.css_weight, 700);
    EXPECT_TRUE(absent.italic);
    EXPECT_TRUE(absent.styled);

    const auto plain = pg::resolve_font_name("Nowhere Sans");
    EXPECT_EQ(plain.family, "Nowhere Sans");
    EXPECT_FALSE(plain.styled);
    EXPECT_FALSE(plain.installed);
    EXPECT_FALSE(pg::resolve_font_name("Some-Thing").styled);  // "Thing" is no style word
}

TEST(Fonts, CoverageAndMatching) {
    EXPECT_TRUE(pg::family_covers("DejaVu Sans", "Aa1"));
    EXPECT_FALSE(pg::family_covers("DejaVu Sans", "\xE4\xB8\xAD"));  // a CJK ideograph
    EXPECT_FALSE(pg::family_covers("No Such Family Anywhere", "Aa1"));

    const auto bold = pg::matched_face("DejaVu Sans", 700, false);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->family, "DejaVu Sans");
    EXPECT_EQ(bold->css_weight, 700);
    EXPECT_TRUE(pg::matched_face("No Such Family Anywhere", 400, false));  // a substitute
}

TEST(Fonts, RegisteringAFileForThisProcess) {
    testsupport::TempDir dir;
    const auto source = dejaVuFile(700);
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(pg::register_application_font(source.string()), pg::RegisterOutcome::already_registered);
    EXPECT_EQ(pg::register_application_font((dir / "missing.ttf").string()), pg::RegisterOutcome::failed);

    // The same face under a family name of its own would need font editing; a copy registers as a file.
    const auto copy = dir / "copy.ttf";
    std::filesystem::copy_file(source, copy);
    EXPECT_EQ(pg::register_application_font(copy.string()), pg::RegisterOutcome::registered);
    EXPECT_EQ(pg::register_application_font(copy.string()), pg::RegisterOutcome::already_registered);
}

TEST(Fonts, StaticFacesHaveNoVariationAxes) {
    const auto face = pg::faces_named("DejaVuSans-Bold");
    ASSERT_FALSE(face.empty());
    EXPECT_TRUE(pg::variation_axes(face.front()).empty());
    pg::FontFace missing;
    missing.file = "/nonexistent.ttf";
    EXPECT_TRUE(pg::variation_axes(missing).empty());
    EXPECT_EQ(pg::axis_tag("wght"), 0x77676874u);
}
