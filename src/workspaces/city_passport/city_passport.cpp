#include "src/workspaces/city_passport/city_passport.h"

#include "src/storage/db/db.h"
#include "src/storage/db/projects.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

namespace klavora::city_passport {
namespace {

using cities::Tier;

struct CityAggregate {
    std::string passport_name, last_visited_at;
    bool in_catalog = false;
    std::optional<Tier> best_tier;
};

bool is_rare(const std::optional<Tier>& t) { return t && *t <= Tier::Rare; }

CityAggregate aggregate(const std::string& city_id, const std::vector<const db::CityVisit*>& visits) {
    CityAggregate a;
    auto catalog_tier = cities::catalog_tier(cities::canonical_slug(city_id));
    a.in_catalog = catalog_tier.has_value();
    a.best_tier = catalog_tier;
    std::vector<std::string> names;
    for (const auto* v : visits) {
        if (auto t = cities::tier_from_name(v->tier); t && (!a.best_tier || *t < *a.best_tier)) a.best_tier = t;
        names.push_back(v->workspace_name);
        if (v->visited_at > a.last_visited_at) a.last_visited_at = v->visited_at;
    }
    a.passport_name = cities::visit_display_name(city_id, names);
    return a;
}

}  // namespace

CityPassportSummary build_summary(std::vector<db::CityVisit> visits) {
    std::unordered_map<std::string, std::vector<const db::CityVisit*>> groups;
    for (const auto& v : visits) groups[v.city_id].push_back(&v);

    CityPassportSummary s;
    s.totals.total_visits = visits.size();
    struct Candidate {
        const std::string* id;
        CityAggregate agg;
    };
    std::vector<Candidate> rare;
    std::uint64_t per_tier[3] = {0, 0, 0};
    for (const auto& [id, group] : groups) {
        auto agg = aggregate(id, group);
        (agg.in_catalog ? s.totals.catalog_discovered : s.totals.legacy_discovered) += 1;
        if (is_rare(agg.best_tier)) {
            ++per_tier[static_cast<int>(*agg.best_tier)];
            rare.push_back({&id, std::move(agg)});
        }
    }
    for (Tier t : {Tier::Mythic, Tier::Legendary, Tier::Rare}) s.tiers.push_back({t, per_tier[static_cast<int>(t)]});
    s.totals.rare_cities = rare.size();
    std::stable_sort(rare.begin(), rare.end(), [](const Candidate& a, const Candidate& b) {
        if (*a.agg.best_tier != *b.agg.best_tier) return *a.agg.best_tier < *b.agg.best_tier;
        if (a.agg.last_visited_at != b.agg.last_visited_at) return a.agg.last_visited_at > b.agg.last_visited_at;
        return *a.id < *b.id;
    });
    for (std::size_t i = 0; i < rare.size() && i < kMaxRareFinds; ++i)
        s.rare_finds.push_back({*rare[i].id, rare[i].agg.passport_name, *rare[i].agg.best_tier});
    return s;
}

void to_json(nlohmann::ordered_json& j, const CityPassportSummary& v) {
    auto tiers = nlohmann::ordered_json::array();
    for (const auto& t : v.tiers)
        tiers.push_back({{"tier", cities::tier_name(t.tier)},
                         {"label", *cities::tier_label(t.tier)},
                         {"discoveredCities", t.discovered_cities}});
    auto finds = nlohmann::ordered_json::array();
    for (const auto& f : v.rare_finds)
        finds.push_back({{"id", f.id}, {"displayName", f.display_name}, {"tier", cities::tier_name(f.tier)}});
    j = nlohmann::ordered_json{{"catalogVersion", v.catalog_version},
                               {"totals",
                                {{"catalogCities", v.totals.catalog_cities},
                                 {"catalogDiscovered", v.totals.catalog_discovered},
                                 {"legacyDiscovered", v.totals.legacy_discovered},
                                 {"totalVisits", v.totals.total_visits},
                                 {"rareCities", v.totals.rare_cities}}},
                               {"tiers", std::move(tiers)},
                               {"rareFinds", std::move(finds)}};
}

nlohmann::ordered_json summary(const db::Db& db) { return build_summary(db.projects().list_city_visits()); }

}  // namespace klavora::city_passport
