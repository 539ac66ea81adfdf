#include "src/workspaces/worktree/git.h"

#include "src/storage/db/db.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/error/error.h"
#include "src/workspaces/git_names/remote_url.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/util.h"

#include "platform/process/process.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <cstdlib>
#include <unistd.h>

namespace klavora::worktree {
namespace {


std::string join(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

std::string run_raw(const stdfs::path& folder, const std::vector<std::string>& args) {
    if (git_unavailable_for_path(folder)) throw AppError::other(kGitRefused);
    platform::process::SpawnOptions options;
    options.argv = {"git", "-C", folder.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_set = {{"GIT_TERMINAL_PROMPT", "0"}};
    options.stdin_mode = platform::process::Stdio::Null;
    platform::process::Output out;
    try {
        out = platform::process::run(options);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("spawn git: {}", e.what()));
    }
    if (!out.status.success())
        throw AppError::other(fmt::format("git {} failed: {}", join(args), utf8::trim(utf8::lossy(out.err))));
    return std::move(out.out);
}

std::optional<std::string> try_git(const stdfs::path& folder, const std::vector<std::string>& args) {
    try {
        return git_in(folder, args);
    } catch (const AppError&) {
        return std::nullopt;
    }
}

struct ProjectGitScope {
    stdfs::path project_path;
    std::optional<stdfs::path> worktree_root;
    bool git_free = false;
};

}  // namespace

std::string git_in(const stdfs::path& folder, const std::vector<std::string>& args) {
    return std::string(utf8::trim(utf8::lossy(run_raw(folder, args))));
}

std::vector<std::string> git_nul_list(const stdfs::path& folder, const std::vector<std::string>& args) {
    auto raw = run_raw(folder, args);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        if (end > start) out.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool is_repo_root(const stdfs::path& folder) {
    auto top = try_git(folder, {"rev-parse", "--show-toplevel"});
    if (!top) return false;
    return detail::canonical_or_same(folder) == detail::canonical_or_same(*top);
}

bool branch_exists(const stdfs::path& repo, std::string_view branch) {
    return try_git(repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", fmt::format("refs/heads/{}", branch)}).has_value();
}

std::optional<std::string> current_branch_of(const stdfs::path& folder) {
    auto out = try_git(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (!out || out->empty() || *out == "HEAD") return std::nullopt;
    return out;
}

std::uint32_t count_tracked_files(const stdfs::path& folder) {
    std::string raw;
    try {
        raw = run_raw(folder, {"ls-files"});
    } catch (const AppError&) {
        return 0;
    }
    std::uint32_t n = 0;
    detail::for_each_line(raw, [&](std::string_view line) { n += line.empty() ? 0 : 1; });
    return n;
}

std::vector<std::string> list_worktrees(const stdfs::path& repo) {
    std::vector<std::string> out;
    auto listing = try_git(repo, {"worktree", "list", "--porcelain"});
    if (!listing) return out;
    detail::for_each_line(*listing, [&](std::string_view line) {
        if (line.starts_with("worktree ")) out.emplace_back(line.substr(9));
    });
    return out;
}

RepoInfo read_repo_info(const stdfs::path& folder) {
    RepoInfo info;
    auto url = try_git(folder, {"config", "--get", "remote.origin.url"});
    if (url && !url->empty()) info.remote_url = git_names::without_credentials(*url);
    auto head = try_git(folder, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"});
    if (head && head->size() > 7 && head->starts_with("origin/")) info.default_branch = head->substr(7);
    return info;
}

FolderGitInfo inspect_folder_git(const stdfs::path& folder) {
    FolderGitInfo g;
    if (try_git(folder, {"rev-parse", "--is-inside-work-tree"}) != std::string("true")) {
        g.is_bare = try_git(folder, {"rev-parse", "--is-bare-repository"}) == std::string("true");
        return g;
    }
    auto top = try_git(folder, {"rev-parse", "--show-toplevel"});
    if (!top) return g;
    auto top_path = detail::canonical_or_same(*top);
    auto info = read_repo_info(top_path);
    g.repo_root = utf8::lossy(top_path.string());
    g.is_repo_root = top_path == detail::canonical_or_same(folder);
    g.has_head = try_git(top_path, {"rev-parse", "--verify", "--quiet", "HEAD"}).has_value();
    auto branch = try_git(top_path, {"branch", "--show-current"});
    if (branch && !branch->empty()) g.current_branch = branch;
    g.remote_url = info.remote_url;
    g.default_branch = info.default_branch;
    return g;
}

void ensure_repo(const stdfs::path& folder) {
    if (!is_repo_root(folder)) git_in(folder, {"init", "--quiet"});
    if (try_git(folder, {"rev-parse", "--verify", "--quiet", "HEAD"})) return;
    try_git(folder, {"add", "-A"});
    git_in(folder, {"-c", "user.name=Klavora", "-c", fmt::format("user.email={}", kInitAuthorEmail), "-c",
                    "commit.gpgsign=false", "commit", "--allow-empty", "--quiet", "-m", "klavora: project init"});
}

bool developer_tools_have_git(const stdfs::path& folder) {
    for (const auto& candidate : {folder / "git", folder / "usr" / "bin" / "git"})
        if (detail::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) return true;
    return false;
}

bool apple_developer_tools_have_git() {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        auto dir = rest.substr(0, colon);
        if (!dir.empty() && developer_tools_have_git(stdfs::path(std::string(dir)))) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

bool git_unavailable_for_path(const db::Db& db, const stdfs::path& path) {
    if (apple_developer_tools_have_git()) return false;
    std::vector<db::Project> projects;
    try {
        projects = db.projects().list_projects();
    } catch (const AppError&) {
        return false;
    }
    auto projects_root = detail::user_data();
    auto root = in_place_root();
    std::vector<ProjectGitScope> scopes;
    for (const auto& p : projects) {
        ProjectGitScope s{p.path, std::nullopt, p.mode_scope == "klavora"};
        if (projects_root) s.worktree_root = *projects_root / "projects" / p.slug;
        if (!s.git_free) s.git_free = in_place_marker_exists(root, kProjectsKind, p.id);
        scopes.push_back(std::move(s));
    }
    auto best_for = [&](const stdfs::path& candidate) -> const ProjectGitScope* {
        const ProjectGitScope* best = nullptr;
        for (const auto& s : scopes) {
            bool hit = detail::starts_with_path(candidate, s.project_path) ||
                       (s.worktree_root && detail::starts_with_path(candidate, *s.worktree_root));
            if (hit && (!best || s.project_path.native().size() >= best->project_path.native().size())) best = &s;
        }
        return best;
    };
    stdfs::path matched = path;
    const ProjectGitScope* scope = best_for(path);
    if (!scope) {
        std::error_code ec;
        auto canonical = stdfs::canonical(path, ec);
        if (!ec) {
            scope = best_for(canonical);
            matched = canonical;
        }
    }
    if (!scope) return false;
    if (scope->git_free) return true;
    auto marker = read_workspace_marker(matched);
    if (!marker) return false;
    try {
        return db.workspaces().find_workspace(*marker).mode_scope == std::optional<std::string>("klavora");
    } catch (const AppError&) {
        return false;
    }
}

bool git_unavailable_for_path(const stdfs::path& path) {
    if (apple_developer_tools_have_git()) return false;
    return git_unavailable_for_path(db::Db(), path);
}

bool workspace_ran_turns(const db::Db& db, std::string_view workspace_id) {
    try {
        auto conn = db.read();
        return sqlite::first(*conn, "workspace turns",
                                 "SELECT EXISTS(SELECT 1 FROM chats WHERE workspace_id = ?1 AND "
                                 "(provider_session_id IS NOT NULL OR last_user_message_at IS NOT NULL))",
                                 sqlite::col_bool, workspace_id)
            .value_or(false);
    } catch (const std::exception&) {
        return false;
    }
}

GitPolicy workspace_git_policy(const db::Db& db, std::string_view workspace_id) {
    db::Workspace w;
    try {
        w = db.workspaces().find_workspace(workspace_id);
    } catch (const AppError&) {
        return {};
    }
    std::optional<db::Project> project;
    try {
        project = db.projects().find_project(w.project_id);
    } catch (const AppError&) {
        // Unknown project: decided from the workspace alone.
    }
    bool klavora_scoped = w.mode_scope == std::optional<std::string>("klavora") ||
                          (project && project->mode_scope == "klavora");
    auto root = in_place_root();
    bool no_dot_git = project && !detail::entry_exists(stdfs::path(project->path) / ".git");
    bool in_place = root && (in_place_marker_exists(root, kWorkspacesKind, w.id) ||
                             (klavora_scoped && no_dot_git && in_place_marker_exists(root, kProjectsKind, w.project_id)));
    GitPolicy policy{true, true, w.project_id};
    if (apple_developer_tools_have_git()) {
        if (klavora_scoped && !in_place && project && project->source == "scratch" && no_dot_git &&
            workspace_ran_turns(db, w.id))
            policy.isolated = false;
        else if (in_place)
            policy.isolated = false;
    } else if (klavora_scoped || in_place) {
        policy.git_enabled = false;
        policy.isolated = false;
    }
    return policy;
}

bool git_skipped_for_workspace(const db::Db& db, std::string_view workspace_id) {
    return !apple_developer_tools_have_git() && !workspace_git_policy(db, workspace_id).git_enabled;
}

}  // namespace klavora::worktree
