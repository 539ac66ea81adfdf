#include "src/workspaces/worktree/naming_sync.h"

#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/cities/cities.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/prepare.h"
#include "src/workspaces/worktree/util.h"

#include "platform/process/process.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>

namespace klavora::worktree {
namespace {

using detail::kLogTarget;
using OptText = std::optional<std::string>;

constexpr std::string_view kDefaultWorkspaceName = "Workspace";

bool user_chosen_name(const db::Workspace& w, std::string_view folder) {
    if (w.name == kDefaultWorkspaceName) return false;
    return !cities::is_auto_display_name(w.name, folder);
}

OptText project_folder_of(const db::Db& db, const db::Workspace& w) {
    try {
        return db.projects().find_project(w.project_id).path;
    } catch (const AppError&) {
        return std::string();
    }
}

// Steps shared by the naming repair and the start-up backfill: stamp a row that has no folder name.
void heal(const db::Db& db, const db::Workspace& w, const std::string& folder, const OptText& branch,
          const std::string& project_folder, const AccountLookup& account) {
    OptText placeholder;
    if (branch && is_workspace_placeholder_branch(project_folder, w.project_id, w.id, *branch, account))
        placeholder = branch;
    db.workspaces().set_workspace_naming(w.id, folder, branch, placeholder, user_chosen_name(w, folder), true);
}

void skip(std::string_view workspace_id, std::string_view reason) {
    logging::info(kLogTarget, fmt::format("apply_suggested_branch {}: skipped ({})", workspace_id, reason));
}

std::optional<std::string> gh_open_pr(const stdfs::path& worktree, std::string_view branch) {
    platform::process::SpawnOptions options;
    options.argv = {"gh", "pr", "list", "--head=" + std::string(branch), "--state", "open", "--json", "number"};
    options.cwd = worktree.string();
    options.env_set = {{"GH_PROMPT_DISABLED", "1"}};
    options.stdin_mode = platform::process::Stdio::Null;
    try {
        auto out = platform::process::run(options, std::chrono::seconds(15));
        if (!out.status.success()) return std::nullopt;
        auto j = nlohmann::json::parse(out.out, nullptr, false);
        if (j.is_array() && !j.empty()) return std::string(branch);
    } catch (const std::exception&) {
        // gh missing, failing or slow: the branch counts as having no pull request.
    }
    return std::nullopt;
}

std::optional<std::string> upstream_head_branch(const stdfs::path& worktree, std::string_view branch) {
    try {
        if (git_in(worktree, {"config", "--get", fmt::format("branch.{}.remote", branch)}) != "origin")
            return std::nullopt;
        auto merge = git_in(worktree, {"config", "--get", fmt::format("branch.{}.merge", branch)});
        if (merge.starts_with("refs/heads/") && merge.size() > 11) return merge.substr(11);
    } catch (const AppError&) {
        // No upstream configured: there is no upstream branch.
    }
    return std::nullopt;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const AppliedBranch& v) {
    j = {{"branch", v.branch},
         {"workspaceName", v.workspace_name ? nlohmann::ordered_json(*v.workspace_name) : nlohmann::ordered_json(nullptr)}};
}

bool open_pr_exists_for_current_or_upstream(const stdfs::path& worktree, std::string_view branch) {
    if (gh_open_pr(worktree, branch)) return true;
    auto upstream = upstream_head_branch(worktree, branch);
    return upstream && *upstream != branch && gh_open_pr(worktree, *upstream);
}

void sync_workspace_naming(const db::Db& db, std::string_view workspace_id, const WorktreeInfo& info,
                           const AccountLookup& account) {
    if (!info.is_worktree) return;
    auto folder = detail::folder_name(info.path);
    if (!folder) return;
    db::Workspace w;
    try {
        w = db.workspaces().find_workspace(workspace_id);
    } catch (const AppError&) {
        return;
    }
    auto project_folder = project_folder_of(db, w).value_or("");
    const auto& branch = info.branch;
    if (!w.directory_name || w.directory_name->empty()) {
        try {
            heal(db, w, *folder, branch, project_folder, account);
        } catch (const AppError& e) {
            logging::warn(kLogTarget, fmt::format("sync_workspace_naming (heal) {}: {}", workspace_id, e.what()));
        }
        return;
    }
    if (*w.directory_name == *folder) {
        if (branch && (!w.branch || w.branch->empty() || *w.branch != *branch)) {
            try {
                db.workspaces().set_workspace_branch(workspace_id, *branch);
            } catch (const AppError& e) {
                logging::warn(kLogTarget, fmt::format("sync_workspace_naming (branch) {}: {}", workspace_id, e.what()));
            }
        }
        return;
    }
    auto placeholder = w.placeholder_branch_name;
    if (w.placeholder_branch_name && w.branch && *w.placeholder_branch_name == *w.branch) placeholder = branch;
    auto new_branch = branch ? branch : w.branch;
    try {
        db.workspaces().set_workspace_naming(workspace_id, *folder, new_branch, placeholder, w.user_set_workspace_name,
                                             false);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("sync_workspace_naming (restamp) {}: {}", workspace_id, e.what()));
    }
    if (w.user_set_workspace_name || !cities::is_auto_display_name(w.name, *w.directory_name)) return;
    auto followed = cities::follow_display_name(w.name, *w.directory_name, *folder);
    if (followed.empty()) return;
    try {
        db.workspaces().rename_workspace_if_auto(workspace_id, followed);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("sync_workspace_naming (display) {}: {}", workspace_id, e.what()));
    }
}

std::string suggestion_slug(std::string_view suggestion, const stdfs::path& project_path,
                            const std::optional<std::string>& project_id, const AccountLookup& account) {
    auto text = utf8::trim(suggestion);
    std::string slug;
    bool in_run = false;
    for (unsigned char c : text) {
        bool keep = (c < 0x80 && std::isalnum(c)) || c == '-' || c == '.' || c == '/' || c == '_';
        if (keep) {
            slug += static_cast<char>(c);
            in_run = false;
        } else if (!in_run) {
            slug += '-';
            in_run = true;
        }
    }
    std::string collapsed;
    for (char c : slug)
        if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
    auto first = collapsed.find_first_not_of('-');
    if (first == std::string::npos) return "";
    collapsed = collapsed.substr(first, collapsed.find_last_not_of('-') - first + 1);
    std::string_view rest = strip_configured_or_legacy_prefix(collapsed, project_path, project_id, account);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return std::string(rest);
}

std::optional<AppliedBranch> apply_suggested_branch(const db::Db& db, std::string_view workspace_id,
                                                    std::string_view suggestion,
                                                    const std::vector<stdfs::path>& project_folders,
                                                    const AccountLookup& account) {
    if (git_skipped_for_workspace(db, workspace_id)) return skip(workspace_id, "workspace runs without git"), std::nullopt;
    auto w = db.workspaces().find_workspace(workspace_id);
    if (w.user_set_branch_name) return skip(workspace_id, "user set branch name"), std::nullopt;
    if (!w.placeholder_branch_name) return skip(workspace_id, "no placeholder"), std::nullopt;
    std::optional<stdfs::path> project, worktree;
    for (const auto& folder : project_folders) {
        if (!detail::is_dir(folder)) continue;
        if ((worktree = find_worktree(db, folder, workspace_id, account))) {
            project = folder;
            break;
        }
    }
    if (!worktree) return skip(workspace_id, "no worktree"), std::nullopt;
    auto prefix = branch_prefix_for_project(*project, w.project_id, account);
    auto slug = suggestion_slug(suggestion, *project, w.project_id, account);
    if (slug.empty()) return skip(workspace_id, "empty slug"), std::nullopt;
    auto candidate = prefixed_branch(prefix, slug);
    const auto& placeholder = *w.placeholder_branch_name;
    if (candidate == placeholder) return skip(workspace_id, "suggestion equals placeholder"), std::nullopt;
    auto current = current_branch_of(*worktree);
    if (!current) return skip(workspace_id, "detached HEAD"), std::nullopt;
    if (*current != placeholder) return skip(workspace_id, "branch changed since suggestion"), std::nullopt;
    if (open_pr_exists_for_current_or_upstream(*worktree, *current))
        return skip(workspace_id, "open PR on current branch"), std::nullopt;
    for (int i = 0; i < 1000 && branch_exists(*project, candidate); ++i)
        candidate = dedupe_branch_preserving_prefix(candidate, prefix);
    git_in(*worktree, {"branch", "-m", "--", candidate});
    logging::info(kLogTarget, fmt::format("apply_suggested_branch {}: {} → {}", workspace_id, *current, candidate));
    try {
        db.workspaces().set_workspace_branch(workspace_id, candidate);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("apply_suggested_branch {}: branch mirror: {}", workspace_id, e.what()));
    }
    AppliedBranch applied{candidate, std::nullopt};
    if (!w.user_set_workspace_name && auto_rename_workspace_enabled(db)) {
        auto display = prettify_branch_segment(strip_legacy_or_prefix(candidate, prefix));
        try {
            if (db.workspaces().rename_workspace_if_auto(workspace_id, display)) applied.workspace_name = display;
        } catch (const AppError& e) {
            logging::warn(kLogTarget, fmt::format("apply_suggested_branch {}: display: {}", workspace_id, e.what()));
        }
    }
    return applied;
}

bool auto_rename_workspace_enabled(const db::Db& db) {
    try {
        auto conn = db.write();
        auto value = settings::get(*conn, "auto_rename_workspace_on_branch_name_set");
        return !(value && utf8::trim(*value) == "false");
    } catch (const std::exception&) {
        return true;
    }
}

void backfill_workspace_naming(const db::Db& db, const std::vector<stdfs::path>& project_folders,
                               const AccountLookup& account) {
    if (!apple_developer_tools_have_git()) return;
    std::vector<db::Workspace> all;
    try {
        all = db.workspaces().list_workspaces(std::nullopt);
    } catch (const AppError& e) {
        logging::warn(kLogTarget, fmt::format("backfill_workspace_naming: list_workspaces failed: {}", e.what()));
        return;
    }
    std::map<std::string, db::Workspace> pending;
    for (auto& w : all)
        if ((!w.directory_name || w.directory_name->empty()) && w.state != "archived") pending.emplace(w.id, std::move(w));
    if (pending.empty()) return;
    std::size_t stamped = 0;
    for (const auto& folder : project_folders) {
        if (pending.empty()) break;
        if (!detail::is_dir(folder)) continue;
        std::string listing;
        try {
            listing = git_in(folder, {"worktree", "list", "--porcelain"});
        } catch (const AppError&) {
            continue;
        }
        struct Entry {
            std::string path;
            OptText branch;
        };
        std::vector<Entry> entries;
        detail::for_each_line(listing, [&](std::string_view line) {
            if (line.starts_with("worktree ")) entries.push_back({std::string(line.substr(9)), std::nullopt});
            else if (line.starts_with("branch refs/heads/") && !entries.empty())
                entries.back().branch = std::string(line.substr(18));
        });
        std::optional<OptText> project_id;
        for (const auto& e : entries) {
            if (detail::same_components(e.path, folder)) continue;
            auto id = read_workspace_marker(e.path);
            if (!id && e.branch) {
                if (!project_id) project_id = project_id_for_path(db, folder);
                std::string rest(strip_configured_or_legacy_prefix(*e.branch, folder, *project_id, account));
                if (pending.contains(rest)) {
                    try {
                        write_workspace_marker(e.path, rest);
                    } catch (const std::exception&) {
                        // The marker only speeds up the next lookup; the folder is found without it.
                    }
                    id = rest;
                }
            }
            if (!id) continue;
            auto it = pending.find(*id);
            if (it == pending.end()) continue;
            auto w = std::move(it->second);
            pending.erase(it);
            auto name = detail::folder_name(e.path);
            if (!name) continue;
            try {
                heal(db, w, *name, e.branch, folder.string(), account);
                ++stamped;
            } catch (const AppError& err) {
                logging::warn(kLogTarget, fmt::format("backfill_workspace_naming: {}: {}", w.id, err.what()));
            }
        }
    }
    logging::info(kLogTarget, fmt::format("backfill_workspace_naming: stamped {} row(s)", stamped));
}

}  // namespace klavora::worktree
