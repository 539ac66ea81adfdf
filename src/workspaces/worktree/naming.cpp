#include "src/workspaces/worktree/naming.h"

#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/context.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/util.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <random>
#include <vector>

namespace klavora::worktree {
namespace {

constexpr std::array<std::string_view, 218> LEGACY_CITIES = {
    "tokyo", "osaka", "kyoto", "nagoya", "sapporo", "yokohama", "seoul", "busan", "beijing", "shanghai", "shenzhen",
    "chengdu", "guangzhou", "hangzhou", "xian", "taipei", "delhi", "mumbai", "bangalore", "chennai", "kolkata",
    "hyderabad", "pune", "jaipur", "dhaka", "karachi", "lahore", "colombo", "kathmandu", "istanbul", "ankara", "izmir",
    "tehran", "isfahan", "baghdad", "riyadh", "jeddah", "doha", "dubai", "abu-dhabi", "muscat", "kuwait", "amman",
    "beirut", "cairo", "alexandria", "casablanca", "rabat", "tunis", "algiers", "nairobi", "lagos", "accra", "dakar",
    "kampala", "addis-ababa", "johannesburg", "cape-town", "durban", "london", "manchester", "liverpool", "glasgow",
    "edinburgh", "dublin", "cardiff", "paris", "marseille", "lyon", "toulouse", "nice", "bordeaux", "madrid",
    "barcelona", "valencia", "seville", "bilbao", "lisbon", "porto", "rome", "milan", "naples", "turin", "florence",
    "venice", "bologna", "berlin", "munich", "hamburg", "cologne", "frankfurt", "stuttgart", "dresden", "amsterdam",
    "rotterdam", "brussels", "antwerp", "vienna", "salzburg", "zurich", "geneva", "bern", "prague", "brno", "warsaw",
    "krakow", "gdansk", "budapest", "bucharest", "sofia", "belgrade", "zagreb", "athens", "oslo", "bergen",
    "stockholm", "gothenburg", "copenhagen", "helsinki", "reykjavik", "moscow", "kyiv", "riga", "tallinn", "vilnius",
    "toronto", "montreal", "vancouver", "calgary", "ottawa", "edmonton", "quebec", "chicago", "boston", "seattle",
    "portland", "denver", "austin", "dallas", "houston", "miami", "atlanta", "phoenix", "detroit", "philadelphia",
    "baltimore", "nashville", "memphis", "minneapolis", "pittsburgh", "sacramento", "mexico-city", "guadalajara",
    "monterrey", "puebla", "cancun", "havana", "kingston", "panama-city", "san-jose", "bogota", "medellin", "cali",
    "cartagena", "quito", "guayaquil", "lima", "cusco", "la-paz", "santiago", "valparaiso", "montevideo", "asuncion",
    "brasilia", "sao-paulo", "rio", "salvador", "recife", "fortaleza", "manaus", "curitiba", "sydney", "melbourne",
    "brisbane", "perth", "adelaide", "canberra", "hobart", "darwin", "auckland", "wellington", "christchurch",
    "bangkok", "chiang-mai", "hanoi", "saigon", "da-nang", "manila", "cebu", "davao", "jakarta", "surabaya", "bandung",
    "bali", "kuala-lumpur", "penang", "singapore", "yangon", "mandalay", "phnom-penh", "vientiane", "tashkent",
    "almaty", "astana", "baku", "tbilisi", "yerevan", "ulaanbaatar"};

std::mt19937_64& rng() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

std::size_t random_below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng()); }

cities::Tier draw_tier(double r) {
    if (r < 0.01) return cities::Tier::Mythic;
    if (r < 0.05) return cities::Tier::Legendary;
    if (r < 0.15) return cities::Tier::Rare;
    if (r < 0.4) return cities::Tier::Uncommon;
    return cities::Tier::Common;
}

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const CityRarity& v) {
    auto label = cities::tier_label(v.tier);
    j = {{"tier", cities::tier_name(v.tier)},
         {"tierLabel", label ? nlohmann::ordered_json(*label) : nlohmann::ordered_json(nullptr)},
         {"cityDisplayName", v.city_display_name},
         {"visitedCount", v.visited_count},
         {"totalCount", v.total_count},
         {"visitCount", v.visit_count},
         {"isRevisit", v.is_revisit}};
}

std::mutex& naming_lock() {
    static std::mutex m;
    return m;
}

std::string_view folder_base(std::string_view name) {
    auto at = name.rfind("-v");
    if (at == std::string_view::npos) return name;
    auto digits = name.substr(at + 2);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) return name;
    return name.substr(0, at);
}

CityDraw pick_random_city(const std::set<std::string>& in_use) {
    std::set<std::string, std::less<>> excluded;
    for (const auto& n : in_use) excluded.emplace(folder_base(n));
    auto tier = draw_tier(std::uniform_real_distribution<double>(0.0, 1.0)(rng()));
    std::vector<cities::CatalogEntry> of_tier, free;
    for (const auto& e : cities::catalog()) {
        if (excluded.contains(e.slug)) continue;
        free.push_back(e);
        if (e.tier == tier) of_tier.push_back(e);
    }
    const auto& pool = !of_tier.empty() ? of_tier : free;
    if (!pool.empty()) {
        const auto& e = pool[random_below(pool.size())];
        return {e.slug, e.tier};
    }
    auto all = cities::catalog();
    const auto& e = all[random_below(all.size())];
    return {e.slug, e.tier};
}

WorkspaceNaming pick_workspace_naming(const stdfs::path& project_path, const std::optional<std::string>& project_id,
                                      std::string_view slug, const std::set<std::string>& in_use,
                                      const std::set<std::string>& taken, const AccountLookup& account) {
    auto parent = worktree_parent_for(project_path, slug);
    auto prefix = branch_prefix_for_project(project_path, project_id, account);
    auto city = pick_random_city(in_use);
    WorkspaceNaming naming{std::string(city.slug), prefixed_branch(prefix, city.slug), city.tier};
    for (int i = 0; i < 1000; ++i) {
        bool collides = taken.contains(naming.directory_name) || detail::entry_exists(parent / naming.directory_name) ||
                        branch_exists(project_path, naming.branch);
        if (!collides) return naming;
        naming.directory_name = dedupe_name(naming.directory_name);
        naming.branch = prefixed_branch(prefix, naming.directory_name);
    }
    return naming;
}

std::string pick_city_name(const db::Db& db, const stdfs::path& parent, std::string_view seed) {
    std::set<std::string> used;
    try {
        for (const auto& w : db.workspaces().list_workspaces(std::nullopt))
            if (w.state != "archived" && w.directory_name) used.insert(*w.directory_name);
    } catch (const AppError&) {
        used.clear();
    }
    std::string base(LEGACY_CITIES[fnv1a(seed) % LEGACY_CITIES.size()]);
    auto name = base;
    for (int i = 0; i < 1000; ++i) {
        if (!used.contains(name) && !detail::entry_exists(parent / name)) return name;
        name = dedupe_name(name);
    }
    return fmt::format("{}-{}", base, seed);
}

std::optional<CityRarity> city_rarity_for(const db::Db& db, std::string_view folder_name) {
    auto slug = folder_base(folder_name);
    std::optional<cities::Tier> tier;
    for (const auto& e : cities::catalog())
        if (e.slug == slug) {
            tier = e.tier;
            break;
        }
    if (!tier || !cities::tier_label(*tier)) return std::nullopt;
    std::vector<db::CityVisit> visits;
    try {
        visits = db.projects().list_city_visits();
    } catch (const AppError&) {
        return std::nullopt;
    }
    CityRarity r{*tier, cities::display_name(folder_name)};
    std::set<std::string> visited;
    std::uint64_t count = 0;
    for (const auto& v : visits) {
        if (v.city_id == slug) ++count;
        if (cities::catalog_tier(folder_base(v.city_id)) == tier) visited.insert(v.city_id);
    }
    r.visit_count = std::max<std::uint64_t>(count, 1);
    r.is_revisit = count > 1;
    r.visited_count = std::max<std::uint64_t>(visited.size(), 1);
    for (const auto& e : cities::catalog()) r.total_count += e.tier == *tier ? 1 : 0;
    return r;
}

void ignore_city_dir(const stdfs::path& project_folder, std::string_view name) {
    append_line_once(project_folder / ".gitignore", fmt::format("/{}/", name));
}

std::optional<std::string> free_entry_name(const stdfs::path& folder, std::string_view base) {
    for (int i = 1; i <= 100; ++i) {
        auto candidate = i == 1 ? std::string(base) : fmt::format("{}-{}", base, i);
        if (!detail::entry_exists(folder / candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace klavora::worktree
