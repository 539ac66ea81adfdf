#include "src/workspaces/worktree/context.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/util.h"

#include "platform/fs/fs.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

namespace klavora::worktree {

using detail::kLogTarget;

void append_line_once(const stdfs::path& file, std::string_view line) {
    std::string content;
    if (detail::entry_exists(file)) {
        try {
            content = platform::fs::read_file(file);
        } catch (const std::exception&) {
            return;
        }
        if (!utf8::valid(content)) return;
    }
    bool present = false;
    detail::for_each_line(content, [&](std::string_view l) { present = present || utf8::trim(l) == line; });
    if (present) return;
    if (!content.empty() && !content.ends_with('\n')) content += '\n';
    content += line;
    content += '\n';
    try {
        platform::fs::atomic_write(file, content);
    } catch (const std::exception&) {
        // The ignore line is a convenience; the folder works without it.
    }
}

void ensure_gitignore_line(const stdfs::path& folder, std::string_view line) {
    append_line_once(folder / ".gitignore", line);
}

void ensure_git_exclude_line(const stdfs::path& folder, std::string_view line) {
    stdfs::path exclude;
    try {
        exclude = git_in(folder, {"rev-parse", "--git-path", "info/exclude"});
    } catch (const AppError&) {
        return;
    }
    if (exclude.is_relative()) exclude = folder / exclude;
    if (exclude.has_parent_path()) {
        std::error_code ec;
        stdfs::create_directories(exclude.parent_path(), ec);
        if (ec) return;
    }
    append_line_once(exclude, line);
}

void ensure_workspace_child_exclude_line(const stdfs::path& folder) {
    std::string prefix;
    try {
        prefix = git_in(folder, {"rev-parse", "--show-prefix"});
    } catch (const AppError&) {
        return;
    }
    std::string_view p(prefix);
    while (p.starts_with('/')) p.remove_prefix(1);
    while (p.ends_with('/')) p.remove_suffix(1);
    ensure_git_exclude_line(folder, p.empty() ? std::string("/.context/") : fmt::format("/{}/.context/", p));
}

void seed_context_dir(const stdfs::path& worktree) {
    auto context = worktree / ".context";
    if (!detail::entry_exists(context)) {
        std::error_code ec;
        stdfs::create_directories(context, ec);
        if (!ec) {
            try {
                platform::fs::atomic_write(context / ".gitignore", "*\n!.gitignore\n");
                platform::fs::atomic_write(context / "todos.md", "");
                platform::fs::atomic_write(context / "notes.md", "");
            } catch (const std::exception&) {
                // Seed files are a convenience; the worktree works without them.
            }
        }
    }
    ensure_git_exclude_line(worktree, "/.context/");
}

void backfill_context_gitignores(const std::vector<stdfs::path>& project_folders) {
    bool have_git = apple_developer_tools_have_git();
    std::optional<stdfs::path> projects_root;
    if (auto data = detail::user_data()) projects_root = *data / "projects";
    std::size_t touched = 0;
    for (const auto& folder : project_folders) {
        if (!detail::is_dir(folder)) continue;
        bool inside = projects_root && detail::starts_with_path(folder, *projects_root);
        if (inside) {
            append_line_once(folder / ".gitignore", "/.context/");
            ++touched;
        }
        if (!have_git) continue;
        auto worktrees = list_worktrees(folder);
        for (const auto& w : worktrees) {
            if (detail::same_components(w, folder)) continue;
            ensure_git_exclude_line(w, "/.context/");
            ++touched;
        }
        if (!worktrees.empty() || !inside) continue;
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
            if (!is_worktree_dir(entry.path())) continue;
            ensure_git_exclude_line(entry.path(), "/.context/");
            ++touched;
        }
    }
    logging::info(kLogTarget, fmt::format("backfill_context_gitignores: touched {} dir(s)", touched));
}

}  // namespace klavora::worktree
