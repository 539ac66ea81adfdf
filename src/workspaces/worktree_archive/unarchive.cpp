#include "src/workspaces/worktree_archive/unarchive.h"

#include "platform/fs/durable_steps.h"
#include "src/storage/db/workspaces.h"

#include "src/workspaces/checkpointer/checkpoint.h"
#include "src/workspaces/checkpointer/restore.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/context.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/naming.h"
#include "src/workspaces/worktree/removal.h"
#include "src/workspaces/worktree/start_point.h"
#include "src/workspaces/worktree/util.h"
#include "src/workspaces/worktree_archive/archive.h"
#include "src/workspaces/worktree_archive/moves.h"
#include "src/workspaces/worktree_archive/steps.h"

#include "platform/fs/fs.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace klavora::worktree_archive {
namespace {

using detail::git_ok;
using detail::git_text;
using detail::kLogTarget;
using detail::real_dir;

constexpr const char* kGitMissing =
    "This workspace's archived changes need Git to restore, and Git isn't available on this system. Install Git "
    "(your distribution's git package), then unarchive it again.";

bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// The archived `.context` path the archive stored, accepted only inside the archived contexts folder.
std::optional<stdfs::path> trusted_archived_context(const std::optional<std::string>& stored) {
    if (!present(stored)) return std::nullopt;
    try {
        auto root = archived_contexts_root();
        stdfs::path p(*stored);
        if (p.is_absolute() && p.lexically_normal() == p && worktree::detail::starts_with_path(p, root) && p != root) return p;
        logging::warn(kLogTarget, fmt::format("ignoring archived .context path outside {}: {}", root.string(), *stored));
    } catch (const AppError&) {
        // Without the data folder the stored context path is not trusted.
    }
    return std::nullopt;
}

// Moves the entries of the current `.context/restore-kept` into the archived folder's
// `restore-kept`; answers the new path of `kept` when it was among them.
std::optional<std::string> carry_kept_folders(const stdfs::path& current, const stdfs::path& archived,
                                              const std::optional<std::string>& kept, bool& carried) {
    auto source = current / "restore-kept";
    if (!real_dir(source)) return kept;
    std::error_code ec;
    std::vector<stdfs::path> entries;
    for (stdfs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) throw std::system_error(ec);
    std::sort(entries.begin(), entries.end(),
              [](const stdfs::path& a, const stdfs::path& b) { return a.filename().native() < b.filename().native(); });
    auto dest = archived / "restore-kept";
    if (!stdfs::create_directory(dest, ec) && ec) throw std::system_error(ec);
    if (!real_dir(dest)) throw std::system_error(std::make_error_code(std::errc::not_a_directory));
    auto result = kept;
    for (const auto& entry : entries) {
        auto name = entry.filename().string();
        auto free = worktree::free_entry_name(dest, name);
        if (!free) throw std::system_error(std::make_error_code(std::errc::file_exists));
        if (auto err = rename_no_replace(entry, dest / *free)) throw std::system_error(err);
        carried = true;
        if (kept && stdfs::path(*kept).filename() == entry.filename())
            result = (stdfs::path(*kept).parent_path() / *free).string();
    }
    return result;
}

ContextRestore put_back(const stdfs::path& from, const stdfs::path& current, std::string_view workspace_id,
                        const std::optional<std::string>& kept, bool carried) {
    if (auto err = rename_no_replace(from, current)) {
        if (carried)
            throw AppError::other(fmt::format("Unarchive stopped because the archived .context could not be put back "
                                              "({}). The files a restore kept wait in {}, and the workspace stays "
                                              "archived.",
                                              error_text(err), from.string()));
        logging::warn(kLogTarget, fmt::format("restore .context for {}: {}", workspace_id, error_text(err)));
        return {false, kept};
    }
    platform::fs::durable_step("unarchive:context-restored");
    logging::info(kLogTarget, fmt::format("restored .context for workspace {}", workspace_id));
    return {true, kept};
}

void restore_parked_files_from(const stdfs::path& parked, std::string_view workspace_id, std::size_t left_aside) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    for (int n = 0; n < 100; ++n) {
        auto aside = parked.parent_path() / fmt::format("{}.unrestored-{}-{}", workspace_id, std::max<long long>(ms, 0), n);
        auto err = rename_no_replace(parked, aside);
        if (!err) {
            logging::warn(kLogTarget, fmt::format("kept {} archived file(s) that could not be restored in {}", left_aside,
                                                  aside.string()));
            return;
        }
        if (err == std::errc::file_exists || err == std::errc::directory_not_empty) continue;
        logging::warn(kLogTarget, fmt::format("set aside {}: {}", parked.string(), error_text(err)));
        return;
    }
}

void delete_head_ref(const stdfs::path& project, std::string_view workspace_id) {
    git_ok(project, {"update-ref", "-d", archive_head_ref(workspace_id)});
}

// Checkpoint, parked files and refs of a worktree that exists again.
void finish_restore(const stdfs::path& worktree, const stdfs::path& project, std::string_view workspace_id) {
    restore_parked_files(worktree, workspace_id);
    try {
        worktree::write_workspace_marker(worktree, workspace_id);
    } catch (const std::exception&) {
        // The marker only speeds up the next lookup; the folder is found without it.
    }
    worktree::drop_checkpoint_ref(project, workspace_id);
    delete_head_ref(project, workspace_id);
    platform::fs::durable_step("unarchive:refs-dropped");
}

// The new branch's name: the wanted one when the workspace owns it, else the workspace id with the
// project's prefix; numbered "-v2", "-v3"... while taken.
std::string new_branch_name(const db::Db& db, const stdfs::path& project, std::string_view workspace_id,
                            const std::optional<std::string>& prefix, const std::string& wanted) {
    auto name = worktree::workspace_owned_branch(db, workspace_id, wanted) ? wanted : worktree::prefixed_branch(prefix, workspace_id);
    if (!worktree::branch_exists(project, name)) return name;
    for (int n = 2; n <= 999; ++n) {
        auto candidate = fmt::format("{}-v{}", name, n);
        if (!worktree::branch_exists(project, candidate)) return candidate;
    }
    return name;
}

std::optional<std::string> start_point_for(const stdfs::path& project, std::string_view workspace_id,
                                           const UnarchiveInputs& in, const std::string& branch) {
    if (present(in.archived_commit) &&
        git_ok(project, {"rev-parse", "--verify", "--quiet", "--end-of-options", *in.archived_commit + "^{commit}"}))
        return in.archived_commit;
    if (auto head = git_text(project, {"rev-parse", "--verify", "--quiet", archive_head_ref(workspace_id)})) return head;
    if (worktree::branch_exists(project, branch)) return branch;
    return std::nullopt;
}

// Whether `target` is a worktree this project's git lists on `branch`: what an archive or unarchive
// stopped midway leaves (the worktree not yet removed, or added and not yet restored). Such a folder
// is the workspace's own; it is taken up again instead of standing in the way, and nothing in it
// is deleted.
bool interrupted_worktree(const stdfs::path& project, const stdfs::path& target, const std::string& branch) {
    if (!worktree::is_worktree_dir(target) || worktree::detail::same_components(target, project)) return false;
    auto listing = git_text(project, {"worktree", "list", "--porcelain"});
    if (!listing) return false;
    const auto wanted = worktree::detail::canonical_or_same(target);
    const std::string branch_line = "branch refs/heads/" + branch;
    bool first = true, current = false, found = false;
    worktree::detail::for_each_line(*listing, [&](std::string_view line) {
        if (line.starts_with("worktree ")) {
            // The project's own checkout comes first and is never a workspace's worktree.
            current = !first && worktree::detail::canonical_or_same(stdfs::path(line.substr(9))) == wanted;
            first = false;
        } else if (current && line == branch_line) {
            found = true;
        }
    });
    return found;
}

void add_worktree(const stdfs::path& project, std::vector<std::string> args) {
    worktree::git_in(project, args);  // git's own error ends the unarchive
    platform::fs::durable_step("unarchive:worktree-added");
}

}  // namespace

std::optional<std::string> restore_archive_checkpoint(const stdfs::path& worktree, const stdfs::path& project_path,
                                                      std::string_view workspace_id) {
    const auto id = archive_checkpoint_id(workspace_id);
    checkpointer::snapshot::RestoreResult result;
    std::optional<std::string> thrown;
    try {
        result = checkpointer::snapshot::run_restore(worktree, id, false);
    } catch (const std::exception& e) {
        thrown = e.what();
        result = checkpointer::snapshot::RestoreResult::failed(e.what());
    }
    auto report = checkpointer::report("restore", id, result);
    using Kind = checkpointer::RestoreReport::Kind;
    if (report.kind == Kind::Restored) {
        platform::fs::durable_step("unarchive:checkpoint-restored");
        if (report.text)
            logging::info(kLogTarget, fmt::format("unarchive of {} kept files in {}", workspace_id, *report.text));
        return report.text;
    }
    if (report.kind == Kind::RefNotFound) return std::nullopt;
    if (!git_ok(project_path, {"rev-parse", "--verify", "-q", archive_checkpoint_ref(workspace_id)})) return std::nullopt;
    if (thrown) logging::warn(kLogTarget, fmt::format("unarchive of {}: archive restore: {}", workspace_id, *thrown));
    if (report.kind == Kind::GitBusy)
        throw AppError::other("The workspace's saved changes could not be restored because git is busy (a merge, "
                              "rebase, cherry-pick or revert is in progress). It stays archived; unarchive again when "
                              "that is done.");
    if (report.kind == Kind::Failed) {
        std::string message(utf8::trim(report.text.value_or("")));
        while (!message.empty() && message.back() == '.') message.pop_back();
        throw AppError::other(fmt::format("The workspace's saved changes could not be restored: {}. It stays archived; "
                                          "unarchive again once that is fixed.",
                                          message));
    }
    throw AppError::other("The workspace's saved changes could not be restored right now. It stays archived; try "
                          "unarchiving again.");
}

ContextRestore restore_context(const stdfs::path& worktree, std::string_view workspace_id,
                               const std::optional<std::string>& archived_context_path,
                               const std::optional<std::string>& kept_dir) {
    auto current = worktree / ".context";
    auto archived = trusted_archived_context(archived_context_path);
    if (archived && worktree::detail::entry_exists(*archived)) {
        if (!worktree::detail::entry_exists(current)) return put_back(*archived, current, workspace_id, kept_dir, false);
        bool carried = false;
        std::optional<std::string> kept = kept_dir;
        if (real_dir(current) && real_dir(*archived)) {
            try {
                kept = carry_kept_folders(current, *archived, kept_dir, carried);
            } catch (const std::system_error& e) {
                throw AppError::other(fmt::format(
                    "Unarchive stopped because the files a restore kept in {} could not be moved into the archived "
                    ".context ({}). Nothing was replaced, and the workspace stays archived.",
                    ".context/restore-kept", e.code().message()));
            }
        }
        std::error_code ec;
        stdfs::remove_all(current, ec);
        return put_back(*archived, current, workspace_id, kept, carried);
    }
    if (worktree::detail::entry_exists(current)) return {false, kept_dir};
    if (!worktree::is_plain_path_segment(workspace_id)) return {false, kept_dir};
    stdfs::path own;
    try {
        own = archived_contexts_root() / std::string(workspace_id);
    } catch (const AppError&) {
        return {false, kept_dir};
    }
    if (!worktree::detail::entry_exists(own)) return {false, kept_dir};
    return put_back(own, current, workspace_id, kept_dir, false);
}

void restore_parked_files(const stdfs::path& worktree, std::string_view workspace_id) {
    if (!worktree::is_plain_path_segment(workspace_id)) return;
    stdfs::path parked;
    try {
        parked = parked_files_root() / std::string(workspace_id);
    } catch (const AppError&) {
        return;
    }
    if (!real_dir(parked)) return;
    std::size_t restored = 0, left_aside = 0;
    merge_dir_no_clobber(parked, worktree, restored, left_aside);
    platform::fs::durable_step("unarchive:parked-restored");
    if (!remove_empty_dirs(parked)) restore_parked_files_from(parked, workspace_id, left_aside);
    if (restored > 0 || left_aside > 0)
        logging::info(kLogTarget, fmt::format("restored {} archived file entr(ies) for workspace {} ({} left aside)",
                                              restored, workspace_id, left_aside));
}

worktree::WorktreeInfo unarchive_for_workspace(const db::Db& db, const UnarchiveInputs& in) {
    const auto& project = in.project_path;
    const std::string_view id = in.workspace_id;
    if (in.source == "folder") {
        worktree::WorktreeInfo info;
        info.path = project.string();
        return info;
    }
    auto policy = worktree::workspace_git_policy(db, id);
    const bool has_git_data = present(in.archived_branch) || present(in.archived_commit);
    if (!policy.git_enabled && (has_git_data || present(in.archived_worktree_path))) throw AppError::other(kGitMissing);
    if (!has_git_data && !present(in.archived_worktree_path) && !policy.isolated) {
        std::optional<std::string> dir, branch;
        try {
            auto w = db.workspaces().find_workspace(id);
            dir = w.directory_name;
            branch = w.branch;
        } catch (const AppError&) {
            // Unknown workspace: restored from the archive record alone.
        }
        return worktree::prepare_in_place(project, worktree::worktree_parent_for(project, in.project_slug), id, in.source, dir, branch,
                                policy.git_enabled, policy.project_id, worktree::in_place_root());
    }

    auto lock = worktree::repo_create_lock(project);
    std::lock_guard guard(*lock);

    if (auto existing = worktree::find_worktree(db, project, id, in.account); existing && worktree::is_worktree_dir(*existing)) {
        auto ctx = restore_context(*existing, id, in.archived_context_path, std::nullopt);
        if (!ctx.restored) worktree::seed_context_dir(*existing);
        try {
            worktree::write_workspace_marker(*existing, id);
        } catch (const std::exception&) {
            // The marker only speeds up the next lookup; the folder is found without it.
        }
        auto copied = worktree::copy_included_files(project, *existing);
        auto kept = restore_archive_checkpoint(*existing, project, id);
        finish_restore(*existing, project, id);
        worktree::WorktreeInfo info;
        info.path = existing->string();
        info.branch = git_text(*existing, {"rev-parse", "--abbrev-ref", "HEAD"});
        info.is_worktree = info.created = true;
        info.file_count = worktree::count_tracked_files(*existing);
        info.copied_file_count = copied;
        info.kept_dir = kept;
        return info;
    }

    auto parent = worktree::worktree_parent_for(project, in.project_slug);
    const bool parent_in_project = worktree::detail::same_components(parent, project);
    const bool stored_target = present(in.archived_worktree_path) && stdfs::path(*in.archived_worktree_path).is_absolute();
    stdfs::path target = stored_target ? stdfs::path(*in.archived_worktree_path) : parent / worktree::pick_city_name(db, parent, id);
    auto prefix = worktree::branch_prefix_for_project(project, worktree::project_id_for_path(db, project), in.account);
    const std::string wanted = present(in.archived_branch) ? *in.archived_branch : worktree::prefixed_branch(prefix, id);
    bool resumed = false;
    if (worktree::detail::entry_exists(target)) {
        auto marker = worktree::read_workspace_marker(target);
        if (marker && *marker != id) {
            target = parent / worktree::pick_city_name(db, parent, id);
        } else if (!in.use_new_branch && interrupted_worktree(project, target, wanted)) {
            resumed = true;
            logging::info(kLogTarget, fmt::format("unarchive of {} takes up its worktree {} again", id, target.string()));
        } else if (!in.force || !deletable_worktree_folder(target, project)) {
            // Folders outside the worktree places are never deleted, even with force.
            throw AppError::other(fmt::format("unarchive_path_exists: {}", target.string()));
        } else {
            git_ok(project, {"worktree", "remove", "--force", "--", target.string()});
            delete_worktree_folder(target, project);
            git_ok(project, {"worktree", "prune"});
        }
    }
    if (!parent_in_project) {
        std::error_code ec;
        stdfs::create_directories(parent, ec);
        if (ec) throw AppError::other(fmt::format("create worktree parent {}: {}", parent.string(), error_text(ec)));
    }

    std::string branch;
    if (resumed) {
        branch = wanted;
    } else if (!in.use_new_branch && worktree::branch_exists(project, wanted)) {
        add_worktree(project, {"worktree", "add", "--force", "--", target.string(), wanted});
        branch = wanted;
    } else if (auto start = start_point_for(project, id, in, wanted)) {
        branch = new_branch_name(db, project, id, prefix, wanted);
        add_worktree(project, {"worktree", "add", "--force", "-b", branch, "--", target.string(), *start});
    } else if (has_git_data) {
        throw AppError::other("archived branch and commit are no longer available; cannot unarchive");
    } else {
        worktree::ensure_repo(project);
        auto start = worktree::resolve_start_point(project, std::nullopt, std::nullopt);
        branch = wanted;
        add_worktree(project, {"worktree", "add", "--force", "-b", branch, "--", target.string(), start.start});
    }

    if (parent_in_project) {
        if (auto name = worktree::detail::folder_name(target)) worktree::ignore_city_dir(project, *name);
        worktree::append_line_once(project / ".gitignore", "/.context/");
    }
    auto copied = worktree::copy_included_files(project, target);
    auto kept = restore_archive_checkpoint(target, project, id);
    auto ctx = restore_context(target, id, in.archived_context_path, kept);
    if (!ctx.restored) worktree::seed_context_dir(target);
    finish_restore(target, project, id);

    worktree::WorktreeInfo info;
    info.path = target.string();
    info.branch = branch;
    info.is_worktree = info.created = true;
    info.file_count = worktree::count_tracked_files(target);
    info.copied_file_count = copied;
    info.kept_dir = ctx.kept_dir;
    return info;
}

}  // namespace klavora::worktree_archive
