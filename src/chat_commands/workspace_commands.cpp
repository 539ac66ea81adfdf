#include "src/chat_commands/workspace_commands.h"

#include "src/app_home/app_home.h"
#include "src/chat_commands/git_info.h"
#include "src/chat_commands/project_rules.h"
#include "src/chat_title_generation/chat_title_generation.h"
#include "src/db/db.h"
#include "src/error/error.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <random>
#include <unordered_set>

namespace klavora::chat_commands {
namespace {

// Serialises choosing a directory name with inserting the row that takes it.
std::mutex& naming_lock() {
    static std::mutex m;
    return m;
}

cities::Tier draw_tier(double r) {
    if (r < 0.01) return cities::Tier::Mythic;
    if (r < 0.05) return cities::Tier::Legendary;
    if (r < 0.15) return cities::Tier::Rare;
    if (r < 0.4) return cities::Tier::Uncommon;
    return cities::Tier::Common;
}

std::mt19937_64& rng() {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return gen;
}

bool branch_exists(const std::string& project_path, const std::string& branch) {
    return git_output(project_path, {"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).has_value();
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const CityRarity& v) {
    j = {{"tier", cities::tier_name(v.tier)},
         {"tierLabel", *cities::tier_label(v.tier)},
         {"cityDisplayName", v.city_display_name},
         {"visitedCount", v.visited_count},
         {"totalCount", v.total_count},
         {"visitCount", v.visit_count},
         {"isRevisit", v.is_revisit}};
}

std::string dedupe_name(std::string_view name) {
    auto base = cities::canonical_slug(name);
    if (base.size() != name.size()) {
        auto digits = name.substr(base.size() + 2);
        if (digits.size() < 18) return fmt::format("{}-v{}", base, std::stoull(std::string(digits)) + 1);
    }
    return fmt::format("{}-v1", name);
}

WorkspaceNaming pick_workspace_naming(const std::string& project_path, const std::set<std::string>& active,
                                      const std::set<std::string>& taken, double draw) {
    auto tier = draw_tier(draw);
    std::unordered_set<std::string> in_use(active.begin(), active.end());
    auto pool = cities::available_cities(in_use);
    std::vector<cities::CatalogEntry> of_tier;
    for (const auto& e : pool)
        if (e.tier == tier) of_tier.push_back(e);
    const auto& from = !of_tier.empty() ? of_tier : pool;
    auto all = cities::catalog();
    cities::CatalogEntry chosen = from.empty() ? all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng())]
                                               : from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng())];
    std::string name(chosen.slug);
    for (int i = 0; i < 1000 && (taken.contains(name) || branch_exists(project_path, name)); ++i) name = dedupe_name(name);
    return {name, name, chosen.tier};
}

std::optional<CityRarity> city_rarity_for(const db::Db& db, std::string_view directory_name) {
    auto slug = cities::canonical_slug(directory_name);
    auto tier = cities::catalog_tier(slug);
    if (!tier || !cities::tier_label(*tier)) return std::nullopt;
    std::vector<db::CityVisit> visits;
    try {
        visits = db.list_city_visits();
    } catch (const AppError&) {
        return std::nullopt;
    }
    CityRarity r{*tier, cities::display_name(directory_name)};
    std::set<std::string> visited;
    for (const auto& v : visits) {
        if (v.city_id == slug) ++r.visit_count;
        auto visited_tier = cities::catalog_tier(cities::canonical_slug(v.city_id));
        if (visited_tier == tier) visited.insert(v.city_id);
    }
    r.visit_count = std::max<std::uint64_t>(r.visit_count, 1);
    r.is_revisit = r.visit_count > 1;
    r.visited_count = std::max<std::uint64_t>(visited.size(), 1);
    for (const auto& e : cities::catalog()) r.total_count += e.tier == *tier ? 1 : 0;
    return r;
}

nlohmann::ordered_json workspace_create(const db::Db& db, const CreateWorkspaceArgs& args) {
    if (args.mode != "code" && args.mode != "klavora") throw AppError::other(fmt::format("unknown app mode: {}", args.mode));
    auto project = db.find_project(args.project_id);
    db::CreateWorkspace row;
    row.id = chat_title_generation::random_uuid();
    row.project_id = project.id;
    row.mode = args.mode;
    std::lock_guard lock(naming_lock());
    auto name = std::string(trim(args.name));
    if (project.source == "folder") {
        row.name = name.empty() ? "Workspace" : name;
    } else {
        std::set<std::string> active, taken;
        for (const auto& w : db.list_workspaces(std::nullopt)) {
            if (!w.directory_name) continue;
            if (w.state != "archived") active.insert(*w.directory_name);
            taken.insert(*w.directory_name);
        }
        for (auto& n : db.list_city_visit_directory_names()) taken.insert(std::move(n));
        auto naming = pick_workspace_naming(project.path, active, taken,
                                            std::uniform_real_distribution<double>(0.0, 1.0)(rng()));
        row.directory_name = naming.directory_name;
        row.branch = naming.branch;
        row.tier = static_cast<int>(naming.tier);
        row.name = name.empty() ? cities::display_name(naming.directory_name) : name;
        auto base = args.base_branch ? trim(*args.base_branch) : std::string_view();
        row.intended_target_branch = base.empty() ? project.default_branch : std::optional<std::string>(std::string(base));
    }
    row.user_set_name = !name.empty();
    if (project.mode_scope != "both" && project.mode_scope != args.mode) row.mode_scope = "both";
    db.create_workspace(row);
    std::optional<CityRarity> rarity;
    if (row.directory_name) rarity = city_rarity_for(db, *row.directory_name);
    return {{"workspace", db.find_workspace(row.id)}, {"rarity", rarity ? nlohmann::ordered_json(*rarity) : nullptr}};
}

bool workspace_rename(const db::Db& db, std::string_view id, std::string_view raw, bool user_set) {
    auto name = trim(raw);
    if (name.empty()) throw AppError::other("workspace name is empty");
    if (user_set) {
        db.rename_workspace(id, name, true);
        return true;
    }
    return db.rename_workspace_if_auto(id, name);
}

void workspace_delete(const db::Db& db, std::string_view id) {
    auto projects = db.list_projects();
    try {
        auto w = db.find_workspace(id);
        for (const auto& p : projects) {
            if (p.id != w.project_id) continue;
            // Only the branch the workspace was given goes with it; a branch the user chose or the
            // project's default branch may hold work of its own.
            if (w.branch && !w.user_set_branch_name && w.branch == w.placeholder_branch_name &&
                w.branch != p.default_branch)
                git_output(p.path, {"branch", "-D", "--", *w.branch});
            if (w.archive_branch) git_output(p.path, {"branch", "-D", "--", *w.archive_branch});
            git_output(p.path, {"update-ref", "-d", "refs/klavora-archive-heads/" + w.id});
            git_output(p.path, {"update-ref", "-d", "refs/klavora-checkpoints/archive-" + w.id});
        }
    } catch (const AppError&) {
    }
    try {
        if (!id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos) {
            std::error_code ec;
            stdfs::remove_all(app_home::user_data() / "archived-media" / std::string(id), ec);
        }
    } catch (const std::exception&) {
    }
    db.delete_workspace(id);
}

void workspace_set_manual_status(const db::Db& db, const WorkspaceManualStatusArgs& args) {
    auto status = args.status ? trim(*args.status) : std::string_view();
    if (status.empty()) return db.set_workspace_manual_status(args.workspace_id, std::nullopt);
    validate_workspace_progress_status(status);
    db.set_workspace_manual_status(args.workspace_id, std::string(status));
}

bool workspace_update_derived_status(const db::Db& db, const WorkspaceDerivedStatusArgs& args) {
    auto status = trim(args.status);
    validate_workspace_progress_status(status);
    return db.update_workspace_derived_status(args.workspace_id, status);
}

void workspace_set_pr_metadata(const db::Db& db, const WorkspacePrMetadataArgs& args) {
    auto title = args.pr_title ? trim(*args.pr_title) : std::string_view();
    std::optional<std::string> description;
    if (args.pr_description && !trim(*args.pr_description).empty()) description = args.pr_description;
    db.set_workspace_pr_metadata(args.workspace_id, title.empty() ? std::nullopt : std::optional<std::string>(title),
                                 description);
}

}  // namespace klavora::chat_commands
