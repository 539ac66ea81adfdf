#pragma once
// The steps of the workspace commands, as plain blocking functions over the database handle.

#include "src/chat_commands/chat_commands_args.h"
#include "src/cities/cities.h"
#include "src/db/records.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::chat_commands {

struct WorkspaceNaming {
    std::string directory_name, branch;
    cities::Tier tier;
};

struct CityRarity {
    cities::Tier tier;
    std::string city_display_name;
    std::uint64_t visited_count = 0, total_count = 0, visit_count = 0;
    bool is_revisit = false;
};

void to_json(nlohmann::ordered_json& j, const CityRarity& v);

// "lisbon" -> "lisbon-v1", "lisbon-v1" -> "lisbon-v2".
std::string dedupe_name(std::string_view name);
// A city not active anywhere, drawn by tier; renamed with revisit suffixes while taken.
WorkspaceNaming pick_workspace_naming(const std::string& project_path, const std::set<std::string>& active,
                                      const std::set<std::string>& taken, double draw);
std::optional<CityRarity> city_rarity_for(const db::Db& db, std::string_view directory_name);

nlohmann::ordered_json workspace_create(const db::Db& db, const CreateWorkspaceArgs& args);
bool workspace_rename(const db::Db& db, std::string_view id, std::string_view name, bool user_set);
void workspace_delete(const db::Db& db, std::string_view id);
void workspace_set_manual_status(const db::Db& db, const WorkspaceManualStatusArgs& args);
bool workspace_update_derived_status(const db::Db& db, const WorkspaceDerivedStatusArgs& args);
void workspace_set_pr_metadata(const db::Db& db, const WorkspacePrMetadataArgs& args);

}  // namespace klavora::chat_commands
