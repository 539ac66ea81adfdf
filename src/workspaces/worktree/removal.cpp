#include "src/workspaces/worktree/removal.h"

#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/util.h"

#include "platform/fs/fs.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <chrono>

namespace klavora::worktree {
namespace {

using detail::kLogTarget;

void git_quietly(const stdfs::path& folder, const std::vector<std::string>& args) {
    try {
        git_in(folder, args);
    } catch (const AppError&) {
        // Clean-up steps: what git cannot remove now stays and is harmless.
    }
}

// Symbolic links are removed as links, never followed.
bool deletable_worktree_folder(const stdfs::path& folder, const stdfs::path& project_path) {
    std::error_code ec;
    if (stdfs::is_symlink(folder, ec)) return false;
    return inside_worktree_places(folder, project_path);
}

void delete_folder(const stdfs::path& folder, const stdfs::path& project_path) {
    if (!detail::entry_exists(folder) || !deletable_worktree_folder(folder, project_path)) return;
    std::error_code ec;
    stdfs::remove_all(folder, ec);
}

std::string archive_head_ref(std::string_view workspace_id) {
    return fmt::format("refs/klavora-archive-heads/{}", workspace_id);
}

}  // namespace

bool inside_worktree_places(const stdfs::path& folder, const stdfs::path& project_path) {
    auto target = detail::canonical_or_same(folder);
    auto inside = [&](const stdfs::path& root) {
        auto r = detail::canonical_or_same(root);
        return target != r && detail::starts_with_path(target, r);
    };
    auto data = detail::user_data();
    return (data && inside(*data / "projects")) || inside(project_path);
}

std::optional<stdfs::path> archive_context(const stdfs::path& worktree, std::string_view name) {
    auto context = worktree / ".context";
    auto data = detail::user_data();
    if (!detail::entry_exists(context) || !data) return std::nullopt;
    std::string safe = is_plain_path_segment(name) ? std::string(name) : std::string("workspace");
    auto root = *data / "archived-contexts";
    std::error_code ec;
    stdfs::create_directories(root, ec);
    auto dest = root / safe;
    if (detail::entry_exists(dest)) {
        auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
        dest = root / fmt::format("{}-{}", safe, std::max<long long>(secs, 0));
    }
    try {
        platform::fs::rename_noreplace(context, dest);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive .context for workspace {}: {}", safe, e.what()));
        return std::nullopt;
    }
    logging::info(kLogTarget, fmt::format("archived .context for workspace {}", safe));
    return dest;
}

void drop_checkpoint_ref(const stdfs::path& repo, std::string_view workspace_id) {
    git_quietly(repo, {"update-ref", "-d", fmt::format("refs/klavora-checkpoints/archive-{}", workspace_id)});
}

void remove_for_workspace(const db::Db& db, std::string_view workspace_id, const std::vector<stdfs::path>& project_paths,
                          const AccountLookup& account) {
    bool skip_git = git_skipped_for_workspace(db, workspace_id);
    if (auto root = in_place_root())
        if (auto marker = in_place_marker(*root, kWorkspacesKind, workspace_id)) {
            std::error_code ec;
            stdfs::remove(*marker, ec);
        }
    if (skip_git) return;
    for (const auto& project : project_paths) {
        if (!detail::is_dir(project)) continue;
        auto worktree = find_worktree(db, project, workspace_id, account);
        if (!worktree) continue;
        // The main worktree is the project itself and is never removed.
        if (detail::canonical_or_same(*worktree) == detail::canonical_or_same(project)) return;
        archive_context(*worktree, workspace_id);
        auto branch = current_branch_of(*worktree);
        git_quietly(project, {"worktree", "remove", "--force", "--", worktree->string()});
        delete_folder(*worktree, project);
        git_quietly(project, {"worktree", "prune"});
        if (branch && workspace_owned_branch(db, workspace_id, *branch))
            git_quietly(project, {"branch", "-D", "--", *branch});
        drop_checkpoint_ref(project, workspace_id);
        git_quietly(project, {"update-ref", "-d", archive_head_ref(workspace_id)});
        return;
    }
}

void purge_parked_files(std::string_view workspace_id) {
    if (!is_plain_path_segment(workspace_id)) return;
    auto data = detail::user_data();
    if (!data) return;
    auto media = *data / "archived-media";
    std::error_code ec;
    stdfs::directory_iterator it(media, ec);
    if (ec) return;
    auto set_aside = std::string(workspace_id) + ".unrestored-";
    for (const auto& entry : it) {
        auto name = entry.path().filename().string();
        if (!utf8::valid(name) || (name != workspace_id && !name.starts_with(set_aside))) continue;
        std::error_code rm;
        stdfs::remove_all(entry.path(), rm);
        if (rm) logging::warn(kLogTarget, fmt::format("remove archived files {}: {}", entry.path().string(), rm.message()));
    }
}

void purge_archived_for_workspace(const db::Db& db, std::string_view workspace_id, const stdfs::path& project_path,
                                  const std::optional<std::string>& archived_branch) {
    purge_parked_files(workspace_id);
    if (!detail::is_dir(project_path) || git_skipped_for_workspace(db, workspace_id)) return;
    if (archived_branch && workspace_owned_branch(db, workspace_id, *archived_branch))
        git_quietly(project_path, {"branch", "-D", "--", *archived_branch});
    git_quietly(project_path, {"update-ref", "-d", archive_head_ref(workspace_id)});
    drop_checkpoint_ref(project_path, workspace_id);
}

void remove_all_for_project(const stdfs::path& project_path, std::string_view slug) {
    auto listed = list_worktrees(project_path);
    auto parent = detail::canonical_or_same(worktree_parent_for(project_path, slug));
    for (std::size_t i = 1; i < listed.size(); ++i) {
        auto path = detail::canonical_or_same(listed[i]);
        if (path == parent || !detail::starts_with_path(path, parent)) continue;
        auto marker = read_workspace_marker(path);
        auto branch = marker ? std::nullopt : current_branch_of(path);
        if (!marker && !(branch && branch->starts_with(LEGACY_BRANCH_PREFIX))) continue;
        std::string name = marker ? *marker : utf8::lossy(path.filename().string());
        if (name.empty()) name = "workspace";
        archive_context(path, name);
        git_quietly(project_path, {"worktree", "remove", "--force", "--", path.string()});
        delete_folder(path, project_path);
    }
    if (!listed.empty()) git_quietly(project_path, {"worktree", "prune"});
}

void gc_orphans(const std::vector<stdfs::path>& project_paths) {
    if (!apple_developer_tools_have_git()) return;
    for (const auto& p : project_paths)
        if (is_repo_root(p)) git_quietly(p, {"worktree", "prune"});
}

void migrate_legacy_worktrees(const std::vector<std::pair<stdfs::path, std::string>>& projects) {
    auto data = detail::user_data();
    if (!data) return;
    auto legacy = *data / "worktrees";
    if (!detail::is_dir(legacy)) return;
    for (const auto& [project, slug] : projects) {
        if (!is_repo_root(project)) continue;
        for (const auto& listed : list_worktrees(project)) {
            stdfs::path old(listed);
            if (detail::same_components(old, project) || !detail::starts_with_path(old, legacy)) continue;
            auto name = old.filename();
            if (name.empty() || !is_plain_path_segment(slug)) continue;
            auto dest_parent = *data / "projects" / slug;
            std::error_code ec;
            stdfs::create_directories(dest_parent, ec);
            if (ec) continue;
            auto dest = dest_parent / name;
            if (detail::entry_exists(dest)) continue;
            try {
                git_in(project, {"worktree", "move", "--", old.string(), dest.string()});
                logging::info(kLogTarget, fmt::format("migrated worktree {} → {}", old.string(), dest.string()));
            } catch (const AppError& e) {
                logging::warn(kLogTarget, fmt::format("migrate worktree {}: {}", old.string(), e.what()));
            }
        }
    }
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(legacy, ec)) {
        std::error_code ignore;
        if (entry.is_directory(ignore) && !entry.is_symlink(ignore) && stdfs::is_empty(entry.path(), ignore))
            stdfs::remove(entry.path(), ignore);
    }
    std::error_code ignore;
    if (stdfs::is_empty(legacy, ignore)) stdfs::remove(legacy, ignore);
}

}  // namespace klavora::worktree
