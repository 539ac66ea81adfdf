#pragma once
// City names of workspace folders: drawing a city for a new workspace, a seeded name for folders
// without a stored one, and how rare a freshly drawn city is.

#include "src/workspaces/cities/cities.h"
#include "src/workspaces/worktree/branches.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::worktree {

namespace stdfs = std::filesystem;

struct WorkspaceNaming {
    std::string directory_name, branch;
    cities::Tier tier = cities::Tier::Common;
};

struct CityRarity {
    cities::Tier tier = cities::Tier::Common;
    std::string city_display_name;
    std::uint64_t visited_count = 0, total_count = 0, visit_count = 0;
    bool is_revisit = false;
};

void to_json(nlohmann::ordered_json& j, const CityRarity& v);

// Held by workspace creation from reading the names in use until the new row is stored.
std::mutex& naming_lock();

// The base of a folder name: without a last "-v" followed only by ASCII digits (zero or more).
std::string_view folder_base(std::string_view name);
struct CityDraw {
    std::string_view slug;
    cities::Tier tier;
};
CityDraw pick_random_city(const std::set<std::string>& in_use);
WorkspaceNaming pick_workspace_naming(const stdfs::path& project_path, const std::optional<std::string>& project_id,
                                      std::string_view slug, const std::set<std::string>& in_use,
                                      const std::set<std::string>& taken, const AccountLookup& account);
std::string pick_city_name(const db::Db& db, const stdfs::path& parent, std::string_view seed);
std::optional<CityRarity> city_rarity_for(const db::Db& db, std::string_view folder_name);
void ignore_city_dir(const stdfs::path& project_folder, std::string_view name);
std::optional<std::string> free_entry_name(const stdfs::path& folder, std::string_view base);

}  // namespace klavora::worktree
