#include "src/workspaces/worktree/location.h"

#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/util.h"

#include "platform/fs/fs.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <map>

namespace klavora::worktree {
namespace {

std::optional<std::string> worktree_listing(const stdfs::path& repo) {
    try {
        return git_in(repo, {"worktree", "list", "--porcelain"});
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::shared_ptr<std::mutex> lock_in(std::map<std::string, std::shared_ptr<std::mutex>>& map, std::mutex& guard,
                                    const stdfs::path& project_path) {
    auto key = repo_key(project_path);
    std::lock_guard lock(guard);
    auto& slot = map[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    return slot;
}

}  // namespace

stdfs::path worktree_parent_for(const stdfs::path& project_path, std::string_view slug) {
    // One folder below "projects", never a path that climbs out of it.
    if (!is_plain_path_segment(slug))
        throw AppError::other(fmt::format("project slug {:?} is not a plain folder name", std::string(slug)));
    auto data = detail::user_data();
    if (!data) return project_path;
    return *data / "projects" / std::string(slug);
}

std::string repo_key(const stdfs::path& project_path) { return detail::canonical_or_same(project_path).string(); }

std::shared_ptr<std::mutex> repo_fetch_lock(const stdfs::path& project_path) {
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    return lock_in(locks, guard, project_path);
}

std::shared_ptr<std::mutex> repo_create_lock(const stdfs::path& project_path) {
    static std::mutex guard;
    static std::map<std::string, std::shared_ptr<std::mutex>> locks;
    return lock_in(locks, guard, project_path);
}

std::optional<stdfs::path> try_trust_stored_dir(const stdfs::path& parent, std::string_view stored_dir,
                                                std::string_view workspace_id) {
    if (!is_plain_path_segment(stored_dir)) return std::nullopt;
    auto folder = parent / std::string(stored_dir);
    if (!is_worktree_dir(folder)) return std::nullopt;
    std::string text;
    try {
        text = platform::fs::read_file(folder / ".git", 65536);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::string_view t(text);
    if (!t.starts_with("gitdir:")) return std::nullopt;
    stdfs::path gitdir(std::string(utf8::trim(t.substr(7))));
    if (gitdir.is_relative()) gitdir = folder / gitdir;
    if (!detail::is_dir(gitdir)) return std::nullopt;
    auto marker = read_workspace_marker(folder);
    if (!marker) {
        try {
            write_workspace_marker(folder, workspace_id);
        } catch (const std::exception&) {
            // The marker only speeds up the next lookup; the folder is found without it.
        }
    } else if (*marker != workspace_id) {
        return std::nullopt;
    }
    return detail::canonical_or_same(folder);
}

std::optional<std::string> project_id_for_path(const db::Db& db, const stdfs::path& project_path) {
    std::vector<db::Project> projects;
    try {
        projects = db.projects().list_projects();
    } catch (const AppError&) {
        return std::nullopt;
    }
    auto text = utf8::lossy(project_path.string());
    const db::Project* any = nullptr;
    for (const auto& p : projects) {
        if (p.path != text) continue;
        if (p.source != "folder") return p.id;
        if (!any) any = &p;
    }
    if (any) return any->id;
    return std::nullopt;
}

std::optional<stdfs::path> known_workspace_folder(const db::Db& db, const stdfs::path& folder) {
    if (folder.empty() || !folder.is_absolute()) return std::nullopt;
    std::error_code ec;
    auto wanted = stdfs::canonical(folder, ec);
    if (ec || !detail::is_dir(wanted)) return std::nullopt;
    auto marker = read_workspace_marker(wanted);
    for (const auto& p : db.projects().list_projects()) {
        if (detail::canonical_or_same(p.path) == wanted) return wanted;
        if (!is_plain_path_segment(p.slug)) continue;
        if (detail::canonical_or_same(worktree_parent_for(p.path, p.slug)) != wanted.parent_path()) continue;
        auto name = wanted.filename().string();
        for (const auto& w : db.workspaces().list_workspaces(p.id))
            if (w.directory_name == name || (marker && *marker == w.id)) return wanted;
    }
    return std::nullopt;
}

stdfs::path require_workspace_folder(const db::Db& db, const stdfs::path& folder, std::string_view label) {
    if (auto known = known_workspace_folder(db, folder)) return *known;
    throw AppError::other(fmt::format("{}: not a workspace or project folder: {}", label, folder.string()));
}

std::optional<stdfs::path> find_worktree(const db::Db& db, const stdfs::path& project_path, std::string_view workspace_id,
                                         const AccountLookup& account) {
    auto listing = worktree_listing(project_path);
    if (!listing) return std::nullopt;
    auto prefix = branch_prefix_for_project(project_path, project_id_for_path(db, project_path), account);
    auto prefixed_line = "branch refs/heads/" + prefixed_branch(prefix, workspace_id);
    auto legacy_line = "branch refs/heads/" + std::string(LEGACY_BRANCH_PREFIX) + std::string(workspace_id);
    std::optional<std::string> current, candidate, found;
    detail::for_each_line(*listing, [&](std::string_view line) {
        if (found) return;
        if (line.starts_with("worktree ")) {
            current = std::string(line.substr(9));
            if (read_workspace_marker(*current) == std::optional<std::string>(std::string(workspace_id))) found = current;
        } else if (current && (line == prefixed_line || line == legacy_line)) {
            candidate = current;
        }
    });
    if (found) return stdfs::path(*found);
    if (!candidate) return std::nullopt;
    try {
        write_workspace_marker(*candidate, workspace_id);
    } catch (const std::exception&) {
        // The marker only speeds up the next lookup; the folder is found without it.
    }
    return stdfs::path(*candidate);
}

std::optional<stdfs::path> locate_worktree(const db::Db& db, const stdfs::path& project_path, std::string_view slug,
                                           std::string_view workspace_id, const std::optional<std::string>& stored_dir,
                                           const std::optional<std::string>& stored_branch, const AccountLookup& account) {
    if (stored_dir)
        if (auto trusted = try_trust_stored_dir(worktree_parent_for(project_path, slug), *stored_dir, workspace_id))
            return trusted;
    if (auto found = find_worktree(db, project_path, workspace_id, account)) return found;
    if (!stored_branch || !workspace_owned_branch(db, workspace_id, *stored_branch)) return std::nullopt;
    auto listing = worktree_listing(project_path);
    if (!listing) return std::nullopt;
    auto wanted = "branch refs/heads/" + *stored_branch;
    std::optional<std::string> current, found;
    bool main_entry = false;
    detail::for_each_line(*listing, [&](std::string_view line) {
        if (found) return;
        if (line.starts_with("worktree ")) {
            main_entry = !current;
            current = std::string(line.substr(9));
        } else if (current && !main_entry && line == wanted) {
            // The project's own checkout is never taken for a workspace's worktree.
            found = current;
        }
    });
    if (!found) return std::nullopt;
    try {
        write_workspace_marker(*found, workspace_id);
    } catch (const std::exception&) {
        // The marker only speeds up the next lookup; the folder is found without it.
    }
    return stdfs::path(*found);
}

stdfs::path mutation_path_for_workspace(const db::Db& db, std::string_view workspace_id, const stdfs::path& project_path,
                                        std::string_view project_source, const AccountLookup& account) {
    if (project_source == "folder") return project_path;
    if (git_skipped_for_workspace(db, workspace_id)) return project_path;
    return find_worktree(db, project_path, workspace_id, account).value_or(project_path);
}

std::optional<std::string> current_branch_for_workspace(const db::Db& db, std::string_view workspace_id,
                                                        const std::vector<stdfs::path>& candidates,
                                                        const AccountLookup& account) {
    if (git_skipped_for_workspace(db, workspace_id)) return std::nullopt;
    for (const auto& folder : candidates) {
        if (!detail::is_dir(folder)) continue;
        if (auto w = find_worktree(db, folder, workspace_id, account)) return current_branch_of(*w);
    }
    return std::nullopt;
}

}  // namespace klavora::worktree
