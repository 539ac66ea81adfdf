#pragma once
// Workspace city names: the fixed catalogue of cities with their rarity tiers, and the pure rules
// that turn a city directory name ("lisbon-v2") into the name shown to people ("Lisbon V2").
// Nothing here does input or output, and nothing fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace klavora::cities {

// Rarest first; a rarer tier has the smaller ordinal.
enum class Tier : std::uint8_t { Mythic = 0, Legendary = 1, Rare = 2, Uncommon = 3, Common = 4 };

inline constexpr std::int64_t kCatalogVersion = 3;
inline constexpr std::size_t kCatalogSize = 430;

struct CatalogEntry {
    std::string_view slug;
    Tier tier;
};

// The catalogue rows in catalogue order (grouped by tier, rarest first).
std::span<const CatalogEntry> catalog();

// "mythic" ... "common".
std::string_view tier_name(Tier tier);
// Only the five exact lower-case names are tiers.
std::optional<Tier> tier_from_name(std::string_view name);
// "Mythic", "Legendary", "Rare"; none for the two common tiers.
std::optional<std::string_view> tier_label(Tier tier);

// The name without a revisit suffix ("-v" and one or more ASCII digits at the end); a view of the input.
std::string_view canonical_slug(std::string_view name);
// Lower-case ASCII letters and digits only; accented Latin letters folded to ASCII, the rest dropped.
std::string fold_name(std::string_view text);
std::optional<Tier> tier_for(std::string_view name);
// The tier of exactly this slug (no revisit suffix stripped), or none outside the catalogue.
std::optional<Tier> catalog_tier(std::string_view slug);
std::string title_case_slug(std::string_view slug);
std::string with_revisit_label(std::string_view shown_base, std::string_view suffix);
std::string display_name(std::string_view name);
// The user's own spelling of the city taken from a stored shown name, when it still denotes it.
std::optional<std::string> stored_city_name(std::string_view city_name, std::string_view stored_name);
bool is_auto_display_name(std::string_view shown_name, std::string_view city_name);
std::string follow_display_name(std::string_view current_shown, std::string_view old_city, std::string_view new_city);
// The city's name in the passport; never carries a revisit label.
std::string visit_display_name(std::string_view city_name, const std::vector<std::string>& workspace_names);
// The catalogue rows, in order, whose slug is not in `in_use`.
std::vector<CatalogEntry> available_cities(const std::unordered_set<std::string>& in_use);

}  // namespace klavora::cities
