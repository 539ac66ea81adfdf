#include "KlavoraEditor/core/text/BrandFonts.h"
#include "KlavoraEditor/core/text/CSSFaceCache.h"
#include "KlavoraEditor/core/text/SystemFontCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace klavora::editor {
namespace {

using CSSFaceCache::Face;

std::vector<Face> faces(std::initializer_list<int> weights) {
    std::vector<Face> out;
    for (int w : weights) out.push_back({{}, w, false});
    return out;
}

int best(int weight, std::initializer_list<int> weights) {
    return CSSFaceCache::bestFace(weight, faces(weights))->weight;
}

TEST(CSSFaceCache, WeightMatchingRule) {
    const auto family = {300, 400, 700, 900};
    for (auto [want, got] : std::vector<std::pair<int, int>>{
             {100, 300}, {350, 300}, {450, 400}, {500, 400}, {550, 700}, {600, 700}, {700, 700}, {800, 900}, {1000, 900}})
        EXPECT_EQ(best(want, family), got) << want;
    EXPECT_EQ(best(700, {400, 500}), 500);
    EXPECT_EQ(best(450, {300, 600}), 300);
    EXPECT_EQ(best(450, {480, 300}), 480);
    EXPECT_EQ(best(300, {400, 700}), 400);
    EXPECT_FALSE(CSSFaceCache::bestFace(400, {}));
    EXPECT_EQ(CSSFaceCache::cssWeightStep(380), 400);
    EXPECT_EQ(CSSFaceCache::cssWeightStep(0), 100);
}

TEST(CSSFaceCache, StaticFamilyFacesAndSyntheticStyles) {
    const auto bold = CSSFaceCache::choice("DejaVu Sans", 700, false);
    EXPECT_EQ(bold.font.family, "DejaVu Sans");
    EXPECT_EQ(bold.font.css_weight, 700);
    EXPECT_FALSE(bold.syntheticBold);
    EXPECT_FALSE(bold.syntheticItalic);
    // Italic from the family's italic faces, else its upright face drawn slanted.
    const auto family = CSSFaceCache::familyFaces("DejaVu Sans");
    const bool hasItalic = std::any_of(family.begin(), family.end(), [](const Face& f) { return f.italic; });
    const auto italic = CSSFaceCache::choice("DejaVu Sans", 400, true);
    EXPECT_EQ(italic.font.italic, hasItalic);
    EXPECT_EQ(italic.syntheticItalic, !hasItalic);
    // No face of 600 or more in a light request's reach: weight 1000 takes the bold face, not synthetic.
    EXPECT_FALSE(CSSFaceCache::choice("DejaVu Sans", 1000, false).syntheticBold);
    // A name no font carries resolves from the system's sans-serif face.
    const auto unknown = CSSFaceCache::choice("Quxbar Display", 400, false);
    EXPECT_FALSE(unknown.font.file.empty());
    EXPECT_EQ(CSSFaceCache::choice("Quxbar Display", 400, false), unknown);
}

TEST(SystemFontCatalog, ListsFamiliesWithTheirPreview) {
    const auto& families = SystemFontCatalog::families();
    auto dejaVu = std::find_if(families.begin(), families.end(), [](const auto& f) { return f.name == "DejaVu Sans"; });
    ASSERT_NE(dejaVu, families.end());
    EXPECT_TRUE(dejaVu->previewable);
    EXPECT_EQ(&SystemFontCatalog::families(), &families);  // kept, not scanned again
    EXPECT_EQ(SystemFontCatalog::scanFamilies(), families);
}

} // namespace
} // namespace klavora::editor
