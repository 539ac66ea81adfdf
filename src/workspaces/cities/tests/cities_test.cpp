#include "src/workspaces/cities/cities.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace klavora::cities {
namespace {

TEST(CitiesCatalog, HasFixedSizeTierBlocksAndUniqueSlugs) {
    ASSERT_EQ(catalog().size(), kCatalogSize);
    std::map<Tier, int> counts;
    std::set<std::string_view> slugs;
    int last = 0;
    for (const auto& e : catalog()) {
        ++counts[e.tier];
        EXPECT_GE(static_cast<int>(e.tier), last) << e.slug;  // grouped rarest first
        last = static_cast<int>(e.tier);
        EXPECT_TRUE(slugs.insert(e.slug).second) << e.slug;
    }
    EXPECT_EQ(counts[Tier::Mythic], 23);
    EXPECT_EQ(counts[Tier::Legendary], 45);
    EXPECT_EQ(counts[Tier::Rare], 100);
    EXPECT_EQ(counts[Tier::Uncommon], 140);
    EXPECT_EQ(counts[Tier::Common], 122);
    EXPECT_EQ(catalog().front().slug, "troy");
    EXPECT_EQ(catalog().back().slug, "wellington");
}

TEST(CitiesSlug, CanonicalSlugAndTier) {
    struct Case {
        std::string_view name, base;
        std::optional<Tier> tier;
    };
    for (const auto& c : std::vector<Case>{
             {"lisbon-v2", "lisbon", Tier::Common},
             {"lisbon-v", "lisbon-v", std::nullopt},
             {"lisbon-v2a", "lisbon-v2a", std::nullopt},
             {"lisbon-V2", "lisbon-V2", std::nullopt},
             {"a-v1-v2", "a-v1", std::nullopt},
             {"-v2", "", std::nullopt},
             {"troy", "troy", Tier::Mythic},
             {"machu-picchu-v10", "machu-picchu", Tier::Mythic},
             {"sedona", "sedona", Tier::Rare},
             {"xian", "xian", std::nullopt},
         }) {
        EXPECT_EQ(canonical_slug(c.name), c.base) << c.name;
        EXPECT_EQ(tier_for(c.name), c.tier) << c.name;
    }
    EXPECT_EQ(tier_from_name("rare"), Tier::Rare);
    EXPECT_EQ(tier_from_name("Rare"), std::nullopt);
    EXPECT_EQ(tier_label(Tier::Legendary), "Legendary");
    EXPECT_EQ(tier_label(Tier::Uncommon), std::nullopt);
}

TEST(CitiesFold, FoldsLatinLettersAndDropsTheRest) {
    for (const auto& [in, out] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"Aix-en-Provence", "aixenprovence"},
             {"Łódź", "lodz"},
             {"Xi’an", "xian"},
             {"Lisbon V2", "lisbonv2"},
             {"ÆSIR Straße", "aesirstrasse"},
             {"Hạ Long", "halong"},
             {"Ş İ Ø Þ", "sioth"},
             {"東京", ""},
             {" -'!", ""},
         })
        EXPECT_EQ(fold_name(in), out) << in;
}

TEST(CitiesDisplay, ShownNames) {
    for (const auto& [in, out] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"cesky-krumlov-v3", "Český Krumlov V3"},
             {"ha-long-v12", "Hạ Long V12"},
             {"new-york", "New York"},
             {"xian", "Xi’an"},
             {"a--b", "A B"},
             {"lisbon-v2", "Lisbon V2"},
         })
        EXPECT_EQ(display_name(in), out) << in;
    EXPECT_EQ(title_case_slug("--san--jose-"), "San Jose");
    EXPECT_EQ(title_case_slug("ßtadt"), "SStadt");
    EXPECT_EQ(with_revisit_label("Lisbon", "-v2"), "Lisbon V2");
    EXPECT_EQ(with_revisit_label("Lisbon", ""), "Lisbon");
}

TEST(CitiesNaming, StoredSpellingAndAutomaticNames) {
    EXPECT_EQ(stored_city_name("sao-paulo-v4", "Sao  Paulo V4"), "Sao  Paulo");
    EXPECT_EQ(stored_city_name("lisbon", "Lisbon Nights"), std::nullopt);
    EXPECT_EQ(stored_city_name("lisbon", "  LISBON "), "LISBON");
    EXPECT_EQ(stored_city_name("lisbon-v2", "lisbon v2"), "lisbon");
    EXPECT_EQ(stored_city_name("東京", "東京"), std::nullopt);

    for (auto shown : {"lisbon v2", "LISBON-V2", "Lisbon V2"}) EXPECT_TRUE(is_auto_display_name(shown, "lisbon-v2"));
    EXPECT_FALSE(is_auto_display_name("   ", "lisbon"));
    EXPECT_FALSE(is_auto_display_name("My work", "lisbon"));
    EXPECT_FALSE(is_auto_display_name("?", "???"));  // an empty fold never matches

    EXPECT_EQ(follow_display_name("Lisbon", "lisbon", "porto-v2"), "Porto V2");
    EXPECT_EQ(follow_display_name("Atlantís", "atlantis", "atlantis-v2"), "Atlantís V2");
    EXPECT_EQ(follow_display_name("Something", "atlantis", "atlantis-v2"), "Atlantis V2");
}

TEST(CitiesNaming, PassportNameAndAvailableCities) {
    EXPECT_EQ(visit_display_name("cesky-krumlov-v2", {"whatever"}), "Český Krumlov");
    EXPECT_EQ(visit_display_name("xian-v3", {}), "Xi’an");
    EXPECT_EQ(visit_display_name("atlantis-v2", {"Other", "Atlantís V2", "ATLANTIS"}), "Atlantís");
    EXPECT_EQ(visit_display_name("atlantis", {"Other"}), "Atlantis");

    EXPECT_EQ(available_cities({}).size(), kCatalogSize);
    auto rest = available_cities({"troy", "nowhere"});
    EXPECT_EQ(rest.size(), kCatalogSize - 1);
    EXPECT_EQ(rest.front().slug, "babylon");
    std::unordered_set<std::string> all;
    for (const auto& e : catalog()) all.emplace(e.slug);
    EXPECT_TRUE(available_cities(all).empty());
}

}  // namespace
}  // namespace klavora::cities
