#include "src/workspaces/worktree/prepare.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/config/include_files.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/worktree/context.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/naming.h"
#include "src/workspaces/worktree/start_point.h"
#include "src/workspaces/worktree/util.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::worktree {
namespace {

using detail::kLogTarget;

constexpr const char* kGitMissingForLocalProject =
    "This project uses Git, which isn't available on this system. Install git to work in it.";

template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

WorktreeInfo project_folder_shape(const stdfs::path& project_path) {
    WorktreeInfo info;
    info.path = project_path.string();
    return info;
}

WorktreeInfo worktree_shape(const stdfs::path& folder) {
    WorktreeInfo info;
    info.path = utf8::lossy(folder.string());
    info.is_worktree = true;
    return info;
}

WorktreeInfo readopted(const stdfs::path& folder) {
    auto info = worktree_shape(folder);
    info.branch = current_branch_of(folder);
    info.file_count = count_tracked_files(folder);
    return info;
}

// The workspace's stored folder name, when it can be used as one path segment.
std::optional<std::string> usable_dir(const std::optional<std::string>& stored) {
    if (stored && is_plain_path_segment(*stored)) return stored;
    return std::nullopt;
}

bool checked_out(const stdfs::path& repo, const std::string& branch) {
    std::string listing;
    try {
        listing = git_in(repo, {"worktree", "list", "--porcelain"});
    } catch (const AppError&) {
        return false;
    }
    bool found = false;
    auto wanted = "branch refs/heads/" + branch;
    detail::for_each_line(listing, [&](std::string_view line) { found = found || line == wanted; });
    return found;
}

void configure_push_auto_setup(const stdfs::path& project, const stdfs::path& worktree) {
    if (!config::resolve(project, std::nullopt).worktree_push_auto_setup_remote) return;
    try {
        git_in(project, {"config", "--get", "core.worktree"});
        return;  // the repository sets its own work tree
    } catch (const AppError&) {
        // Not set (git exits 1): the usual case, go on.
    }
    std::string bare;
    try {
        bare = git_in(project, {"config", "--get", "core.bare"});
    } catch (const AppError&) {
        // Not set (git exits 1): not a bare repository.
    }
    if (utf8::trim(bare) == "true") return;
    try {
        git_in(project, {"config", "extensions.worktreeConfig", "true"});
        git_in(worktree, {"config", "--worktree", "push.autoSetupRemote", "true"});
    } catch (const AppError&) {
        // push.autoSetupRemote is a convenience; pushing works without it.
    }
}

WorktreeInfo create_worktree(const db::Db& db, const PrepareInputs& in, const StartPoint& start) {
    ensure_repo(in.project_path);
    auto parent = worktree_parent_for(in.project_path, in.project_slug);
    bool inside_project = detail::same_components(parent, in.project_path);
    if (!inside_project) {
        std::error_code ec;
        stdfs::create_directories(parent, ec);
        if (ec) throw AppError::other(fmt::format("create worktree parent {}: {}", parent.string(), ec.message()));
    }
    auto prefix = branch_prefix_for_project(in.project_path, project_id_for_path(db, in.project_path), in.account);
    auto stored_dir = usable_dir(in.stored_dir);
    std::string dir, branch;
    bool both_stored = stored_dir && in.stored_branch;
    if (both_stored) {
        dir = *stored_dir;
        branch = *in.stored_branch;
    } else {
        dir = pick_city_name(db, parent, in.workspace_id);
        branch = prefixed_branch(prefix, in.workspace_id);
    }
    for (int i = 0; i < 1000; ++i) {
        bool taken = checked_out(in.project_path, branch) ||
                     (!in.reuse_existing_branch && branch_exists(in.project_path, branch));
        if (!taken && !detail::entry_exists(parent / dir)) break;
        dir = dedupe_name(dir);
        branch = dedupe_branch_preserving_prefix(branch, prefix);
    }
    if (both_stored && dir != *stored_dir)
        logging::warn(kLogTarget,
                      fmt::format("worktree re-adoption FAILED for workspace {}: stored dir '{}' unavailable, creating "
                                  "duplicate '{}' on '{}' — original worktree not recognized (wiped .context marker, or "
                                  "a directory-name collision)",
                                  in.workspace_id, *stored_dir, dir, branch));
    auto path = parent / dir;
    auto path_text = utf8::lossy(path.string());
    bool existed = branch_exists(in.project_path, branch);
    if (existed)
        git_in(in.project_path, {"worktree", "add", "--force", "--quiet", "--", path_text, branch});
    else
        git_in(in.project_path, {"worktree", "add", "--force", "--quiet", "-b", branch, "--", path_text, start.start});

    if (inside_project) {
        ignore_city_dir(in.project_path, dir);
        ensure_gitignore_line(in.project_path, "/.context/");
    }
    seed_context_dir(path);
    auto copied = copy_included_files(in.project_path, path);
    configure_push_auto_setup(in.project_path, path);
    try {
        write_workspace_marker(path, in.workspace_id);
    } catch (const std::exception&) {
        // The marker only speeds up the next lookup; the folder is found without it.
    }
    auto info = worktree_shape(path);
    info.branch = branch;
    info.created = true;
    info.file_count = count_tracked_files(path);
    if (!existed && start.start.size() >= 7 && start.start.starts_with("origin/")) info.base_ref = start.start;
    logging::info(kLogTarget, fmt::format("created worktree {} on {} (start {}, {} files)", path_text, branch,
                                          start.start, info.file_count));
    info.copied_file_count = copied;
    info.requested_base_missed = start.missed_base;
    return info;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const WorktreeInfo& v) {
    j = {{"path", v.path},
         {"branch", opt(v.branch)},
         {"isWorktree", v.is_worktree},
         {"created", v.created},
         {"fileCount", v.file_count},
         {"baseRef", opt(v.base_ref)},
         {"copiedFileCount", opt(v.copied_file_count)},
         {"requestedBaseMissed", opt(v.requested_base_missed)}};
    if (v.kept_dir) j["keptDir"] = *v.kept_dir;
}

std::uint32_t copy_included_files(const stdfs::path& project, const stdfs::path& worktree) {
    return static_cast<std::uint32_t>(config::copy_included_files(project, worktree, config::resolve_include_globs(project)));
}

WorktreeInfo prepare(const db::Db& db, const PrepareInputs& in) {
    auto policy = workspace_git_policy(db, in.workspace_id);
    return prepare_with_policy(db, in, policy.git_enabled, policy.isolated, policy.project_id, in_place_root());
}

WorktreeInfo prepare_in_place(const stdfs::path& project_path, const stdfs::path& parent, std::string_view workspace_id,
                              std::string_view source, const std::optional<std::string>& stored_dir,
                              const std::optional<std::string>& stored_branch, bool git_enabled,
                              const std::optional<std::string>& project_id,
                              const std::optional<stdfs::path>& in_place_root) {
    if (stored_dir)
        if (auto folder = try_trust_stored_dir(parent, *stored_dir, workspace_id)) {
            auto info = worktree_shape(*folder);
            if (git_enabled) {
                ensure_workspace_child_exclude_line(*folder);
                info.file_count = count_tracked_files(*folder);
                info.branch = current_branch_of(*folder);
            } else {
                info.branch = stored_branch;
            }
            return info;
        }
    if (source == "local_git") throw AppError::other(kGitMissingForLocalProject);
    bool mark = false;
    if (auto dir = usable_dir(stored_dir))
        mark = !detail::entry_exists(parent / *dir);
    else if (!stored_dir)
        mark = !detail::entry_exists(project_path / ".git");
    if (mark && in_place_root) {
        write_in_place_marker(*in_place_root, kWorkspacesKind, workspace_id);
        if (project_id) write_in_place_marker(*in_place_root, kProjectsKind, *project_id);
    }
    return project_folder_shape(project_path);
}

WorktreeInfo prepare_with_policy(const db::Db& db, const PrepareInputs& in, bool git_enabled, bool isolated,
                                 const std::optional<std::string>& project_id,
                                 const std::optional<stdfs::path>& in_place_root) {
    if (in.source == "folder") {
        if (git_enabled) ensure_workspace_child_exclude_line(in.project_path);
        return project_folder_shape(in.project_path);
    }
    if (!isolated)
        return prepare_in_place(in.project_path, worktree_parent_for(in.project_path, in.project_slug), in.workspace_id,
                                in.source, in.stored_dir, in.stored_branch, git_enabled, project_id, in_place_root);
    if (in.source == "local_git") {
        auto g = inspect_folder_git(in.project_path);
        auto own = utf8::lossy(detail::canonical_or_same(in.project_path).string());
        if (g.is_bare || !g.has_head || !g.repo_root || *g.repo_root != own)
            throw AppError::other("local Git project is no longer a usable working tree with a commit");
    }
    auto stored_dir = usable_dir(in.stored_dir);
    if (auto found = locate_worktree(db, in.project_path, in.project_slug, in.workspace_id, stored_dir, in.stored_branch, in.account);
        found && is_worktree_dir(*found)) {
        ensure_workspace_child_exclude_line(*found);
        return readopted(*found);
    }
    StartPoint start;
    {
        auto fetch = repo_fetch_lock(in.project_path);
        std::lock_guard lock(*fetch);
        if (in.source == "scratch") learn_remote_default(in.project_path);
        start = resolve_start_point(in.project_path, in.base_branch, in.base_pr);
    }
    auto create = repo_create_lock(in.project_path);
    std::lock_guard lock(*create);
    if (auto found = locate_worktree(db, in.project_path, in.project_slug, in.workspace_id, stored_dir, in.stored_branch, in.account);
        found && is_worktree_dir(*found))
        return readopted(*found);
    try {
        return create_worktree(db, in, start);
    } catch (const AppError& e) {
        if (in.source == "local_git")
            throw AppError::other(fmt::format("couldn't create isolated worktree for local Git project: {}", e.what()));
        logging::warn(kLogTarget, fmt::format("worktree create failed for workspace {}: {}; using project root",
                                              in.workspace_id, e.what()));
        return project_folder_shape(in.project_path);
    }
}

}  // namespace klavora::worktree
