#include "src/workspaces/city_passport/city_passport.h"

#include "src/storage/db/db.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::city_passport {
namespace {

db::CityVisit visit(std::string city, std::string tier, std::string at, std::string name = "") {
    db::CityVisit v;
    v.city_id = std::move(city);
    v.tier = std::move(tier);
    v.visited_at = std::move(at);
    v.workspace_name = std::move(name);
    return v;
}

nlohmann::ordered_json json_of(std::vector<db::CityVisit> visits) { return build_summary(std::move(visits)); }

TEST(CityPassport, EmptyHistoryGivesTheExactEmptyRecord) {
    EXPECT_EQ(json_of({}).dump(),
              R"({"catalogVersion":3,"totals":{"catalogCities":430,"catalogDiscovered":0,"legacyDiscovered":0,)"
              R"("totalVisits":0,"rareCities":0},"tiers":[{"tier":"mythic","label":"Mythic","discoveredCities":0},)"
              R"({"tier":"legendary","label":"Legendary","discoveredCities":0},)"
              R"({"tier":"rare","label":"Rare","discoveredCities":0}],"rareFinds":[]})");
}

TEST(CityPassport, CountsCitiesTiersAndLegacyCities) {
    auto j = json_of({
        visit("troy", "mythic", "2024-01-01 00:00:00"),
        visit("troy", "mythic", "2024-01-02 00:00:00"),
        visit("troy-v2", "mythic", "2024-01-03 00:00:00"),
        visit("sedona", "legendary", "2024-01-01 00:00:00"),  // an older, rarer tier wins
        visit("london", "common", "2024-01-01 00:00:00"),
        visit("atlantis-v2x", "bogus", "2024-01-01 00:00:00"),
        visit("eldorado", "rare", "2024-01-01 00:00:00", "El Dorado"),
        visit("eldorado", "common", "2024-01-04 00:00:00"),
    });
    EXPECT_EQ(j["totals"]["totalVisits"], 8);
    EXPECT_EQ(j["totals"]["catalogDiscovered"], 4);  // troy, troy-v2, sedona, london
    EXPECT_EQ(j["totals"]["legacyDiscovered"], 2);
    EXPECT_EQ(j["totals"]["rareCities"], 4);
    EXPECT_EQ(j["tiers"][0]["discoveredCities"], 2);
    EXPECT_EQ(j["tiers"][1]["discoveredCities"], 1);
    EXPECT_EQ(j["tiers"][2]["discoveredCities"], 1);
    auto finds = j["rareFinds"];
    ASSERT_EQ(finds.size(), 4u);
    EXPECT_EQ(finds[0]["id"], "troy-v2");  // newest mythic first
    EXPECT_EQ(finds[1]["id"], "troy");
    EXPECT_EQ(finds[2]["id"], "sedona");
    EXPECT_EQ(finds[2]["tier"], "legendary");
    EXPECT_EQ(finds[3]["id"], "eldorado");
    EXPECT_EQ(finds[3]["displayName"], "El Dorado");
    EXPECT_EQ(finds[3]["tier"], "rare");
}

TEST(CityPassport, RareFindsAreCutAtTwelveAndTiesGoByCityId) {
    std::vector<db::CityVisit> visits;
    for (const auto& e : cities::catalog())
        if (e.tier == cities::Tier::Rare && visits.size() < 15) visits.push_back(visit(std::string(e.slug), "rare", "same"));
    auto j = json_of(visits);
    EXPECT_EQ(j["totals"]["rareCities"], 15);
    ASSERT_EQ(j["rareFinds"].size(), 12u);
    for (std::size_t i = 1; i < 12; ++i)
        EXPECT_LT(j["rareFinds"][i - 1]["id"].get<std::string>(), j["rareFinds"][i]["id"].get<std::string>());
}

TEST(CityPassport, SummaryReadsTheStoredVisits) {
    testsupport::TempDir dir;
    db::Db db(db::Db::open_file(dir.path() / "chat.db"));
    EXPECT_EQ(summary(db)["totals"]["totalVisits"], 0);
}

}  // namespace
}  // namespace klavora::city_passport
