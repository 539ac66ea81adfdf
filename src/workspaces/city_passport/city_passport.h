#pragma once
// The city passport: which cities the user's workspaces were named after, counted against the
// city catalogue, with the rarest finds.

#include "src/workspaces/cities/cities.h"
#include "src/storage/db/records.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::db {
class Db;
}

namespace klavora::city_passport {

inline constexpr std::size_t kMaxRareFinds = 12;

struct CityTierProgress {
    cities::Tier tier;
    std::uint64_t discovered_cities = 0;
};

struct CityPassportTotals {
    std::uint64_t catalog_cities = cities::kCatalogSize;
    std::uint64_t catalog_discovered = 0, legacy_discovered = 0, total_visits = 0, rare_cities = 0;
};

struct CityRareFind {
    std::string id, display_name;
    cities::Tier tier;
};

struct CityPassportSummary {
    std::int64_t catalog_version = cities::kCatalogVersion;
    CityPassportTotals totals;
    std::vector<CityTierProgress> tiers;
    std::vector<CityRareFind> rare_finds;
};

CityPassportSummary build_summary(std::vector<db::CityVisit> visits);

void to_json(nlohmann::ordered_json& j, const CityPassportSummary& v);

// The `city_passport_summary` command's work: every visit read, then summarised.
nlohmann::ordered_json summary(const db::Db& db);

}  // namespace klavora::city_passport
