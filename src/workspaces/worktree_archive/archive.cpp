#include "src/workspaces/worktree_archive/archive.h"

#include "src/workspaces/checkpointer/checkpoint.h"
#include "src/workspaces/checkpointer/reading.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/removal.h"
#include "src/workspaces/worktree/util.h"
#include "src/workspaces/worktree_archive/moves.h"
#include "src/workspaces/worktree_archive/steps.h"

#include "platform/fs/durable_steps.h"
#include "platform/process/process.h"
#include "src/base/text/utf8.h"
#include "src/base/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <unordered_set>

namespace klavora::worktree_archive {
namespace {

using detail::git_text;
using detail::kLogTarget;

constexpr const char* kCheckpointFailed = "archive_checkpoint_failed";
constexpr const char* kStillConflicted = "index still has unresolved conflicts after archive recovery";
constexpr const char* kCouldNotStage = "couldn't stage unresolved conflict paths before archiving";

constexpr const char* kStateFiles[] = {"MERGE_HEAD", "MERGE_MSG",        "MERGE_MODE",  "AUTO_MERGE",
                                       "SQUASH_MSG", "CHERRY_PICK_HEAD", "REVERT_HEAD", "REBASE_HEAD"};
constexpr const char* kStateFolders[] = {"rebase-merge", "rebase-apply", "sequencer"};

[[noreturn]] void refuse(std::string_view detail) {
    throw AppError::other(fmt::format("{}: {}", kCheckpointFailed, detail));
}

void git_quietly(const stdfs::path& folder, const std::vector<std::string>& args) { detail::git_ok(folder, args); }

platform::process::Output run_git(const stdfs::path& folder, const std::vector<std::string>& args) {
    platform::process::SpawnOptions o;
    o.argv = {"git", "-C", folder.string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env_set = {{"GIT_TERMINAL_PROMPT", "0"}};
    o.stdin_mode = platform::process::Stdio::Null;
    return platform::process::run(std::move(o));
}

// The save outcomes after the first one: whether a checkpoint now exists.
bool checkpoint_after(checkpointer::SaveOutcome outcome, const stdfs::path& worktree, const std::string& id,
                      bool discard, const char* still_busy) {
    switch (outcome) {
    case checkpointer::SaveOutcome::Created: return true;
    case checkpointer::SaveOutcome::GitBusy:
        if (still_busy) refuse(still_busy);
        return save_after_git_busy(worktree, id, discard);
    case checkpointer::SaveOutcome::UnresolvedConflicts: refuse(kStillConflicted);
    case checkpointer::SaveOutcome::Skipped: return false;
    }
    return false;
}

bool recover_conflicts(const stdfs::path& worktree, const std::string& id, bool discard) {
    if (worktree::git_unavailable_for_path(worktree) || !stage_unmerged_paths(worktree)) refuse(kCouldNotStage);
    return checkpoint_after(checkpointer::save(worktree, id, true), worktree, id, discard, nullptr);
}

stdfs::path absolute_git_path(const stdfs::path& worktree, std::string answer, bool folder) {
    if (folder)
        while (!answer.empty() && answer.back() == '/') answer.pop_back();
    stdfs::path p(answer);
    return p.is_absolute() ? p : worktree / p;
}

bool is_project_itself(const stdfs::path& worktree, const stdfs::path& project_path) {
    return worktree::detail::canonical_or_same(worktree) == worktree::detail::canonical_or_same(project_path);
}

// The untracked files of the worktree that the archive checkpoint does not hold, in listing order.
std::vector<std::string> unsnapshotted_files(const stdfs::path& worktree, std::string_view workspace_id) {
    auto untracked = worktree::git_nul_list(worktree, {"ls-files", "--others", "--exclude-standard", "-z"});
    if (untracked.empty()) return {};
    std::unordered_set<std::string> held;
    if (auto tree = checkpointer::snapshot::worktree_tree(worktree, archive_checkpoint_id(workspace_id)))
        for (auto& p : worktree::git_nul_list(worktree, {"ls-tree", "-r", "--name-only", "-z", *tree})) held.insert(std::move(p));
    std::vector<std::string> out;
    for (auto& path : untracked) {
        if (held.contains(path)) continue;
        if (path.ends_with('/')) path.pop_back();
        if (!is_normal_relative(path))
            throw std::runtime_error(fmt::format("unexpected path from git ls-files: {}", utf8::lossy(path)));
        out.push_back(std::move(path));
    }
    return out;
}

void archive_context_folder(const stdfs::path& worktree, std::string_view workspace_id) {
    auto context = worktree / ".context";
    if (!worktree::detail::entry_exists(context) || !worktree::is_plain_path_segment(workspace_id)) return;
    stdfs::path root;
    try {
        root = archived_contexts_root();
    } catch (const AppError&) {
        return;
    }
    std::error_code ec;
    stdfs::create_directories(root, ec);
    auto dest = root / std::string(workspace_id);
    stdfs::remove_all(dest, ec);
    if (auto err = rename_no_replace(context, dest)) {
        logging::warn(kLogTarget, fmt::format("archive .context for {}: {}", workspace_id, error_text(err)));
        return;
    }
    platform::fs::durable_step("archive:context-moved");
    logging::info(kLogTarget, fmt::format("archived .context for workspace {}", workspace_id));
}

}  // namespace

std::string archive_checkpoint_id(std::string_view workspace_id) { return fmt::format("archive-{}", workspace_id); }
std::string archive_checkpoint_ref(std::string_view workspace_id) {
    return fmt::format("refs/klavora-checkpoints/archive-{}", workspace_id);
}
std::string archive_head_ref(std::string_view workspace_id) {
    return fmt::format("refs/klavora-archive-heads/{}", workspace_id);
}

ArchiveOutcome archive_capture_for_workspace(const db::Db& db, std::string_view workspace_id,
                                             const stdfs::path& project_path, std::string_view source,
                                             bool discard_git_operation, const worktree::AccountLookup& account) {
    if (source == "folder" || worktree::git_skipped_for_workspace(db, workspace_id) || !worktree::detail::is_dir(project_path)) return {};
    auto worktree = worktree::find_worktree(db, project_path, workspace_id, account);
    // A workspace working in the project folder itself has nothing to take off the disk.
    if (!worktree || is_project_itself(*worktree, project_path)) return {};

    auto lock = worktree::repo_create_lock(project_path);
    std::lock_guard guard(*lock);
    const auto id = archive_checkpoint_id(workspace_id);
    bool have_checkpoint = false;
    switch (checkpointer::save(*worktree, id, true)) {
    case checkpointer::SaveOutcome::Created: have_checkpoint = true; break;
    case checkpointer::SaveOutcome::GitBusy:
        have_checkpoint = save_after_git_busy(*worktree, id, discard_git_operation);
        break;
    case checkpointer::SaveOutcome::UnresolvedConflicts:
        have_checkpoint = recover_conflicts(*worktree, id, discard_git_operation);
        break;
    case checkpointer::SaveOutcome::Skipped: break;
    }
    if (!have_checkpoint) {
        constexpr const char* kUncommitted = "couldn't snapshot uncommitted changes — commit or discard them, then archive";
        std::string status;
        try {
            status = worktree::git_in(*worktree, {"status", "--porcelain"});
        } catch (const AppError& e) {
            // Without a clean answer the teardown could lose work no checkpoint holds.
            logging::warn(kLogTarget, fmt::format("archive of {}: uncommitted-changes check failed: {}", workspace_id,
                                                  e.what()));
            refuse(kUncommitted);
        }
        if (!utf8::trim(status).empty()) refuse(kUncommitted);
        worktree::drop_checkpoint_ref(project_path, workspace_id);
    }
    platform::fs::durable_step("archive:checkpoint");

    ArchiveOutcome out;
    out.branch = git_text(*worktree, {"rev-parse", "--abbrev-ref", "HEAD"});
    out.head_commit = git_text(*worktree, {"rev-parse", "HEAD"});
    if (out.head_commit) git_quietly(project_path, {"update-ref", archive_head_ref(workspace_id), *out.head_commit});
    platform::fs::durable_step("archive:head-pinned");
    if (worktree::is_plain_path_segment(workspace_id)) {
        try {
            out.context_path = utf8::lossy((archived_contexts_root() / std::string(workspace_id)).string());
        } catch (const AppError&) {
            // Without the data folder the archive has no context copy.
        }
    }
    out.worktree_path = utf8::lossy(worktree->string());
    return out;
}

bool save_after_git_busy(const stdfs::path& worktree, const std::string& checkpoint_id, bool discard) {
    if (!discard)
        throw AppError::other(
            "archive_git_busy: a git operation (merge, rebase, cherry-pick, or revert) is in progress");
    git_quietly(worktree, {"add", "-u"});
    auto clear = [&](const char* name, bool folder) {
        auto answer = git_text(worktree, {"rev-parse", "--git-path", name});
        if (!answer) return;
        std::error_code ec;
        auto p = absolute_git_path(worktree, *answer, folder);
        if (folder)
            stdfs::remove_all(p, ec);
        else
            stdfs::remove(p, ec);
    };
    for (const char* name : kStateFiles) clear(name, false);
    for (const char* name : kStateFolders) clear(name, true);
    return checkpoint_after(checkpointer::save(worktree, checkpoint_id, true), worktree, checkpoint_id, discard,
                            "couldn't fully clear the in-progress git operation");
}

bool stage_unmerged_paths(const stdfs::path& worktree) {
    auto fail = [](const std::string& text) {
        logging::warn(kLogTarget, text);
        return false;
    };
    platform::process::Output listed;
    try {
        listed = run_git(worktree, {"diff", "--name-only", "--diff-filter=U", "-z"});
    } catch (const std::exception& e) {
        return fail(fmt::format("archive conflict recovery: failed to spawn git diff: {}", e.what()));
    }
    if (!listed.status.success())
        return fail(fmt::format("archive conflict recovery: failed to list unmerged paths: {}", utf8::lossy(listed.err)));
    std::vector<std::string> args = {"add", "-u", "--"};
    std::size_t start = 0;
    const auto& raw = listed.out;
    while (start < raw.size()) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        if (end > start) args.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (args.size() == 3) return fail("archive conflict recovery: no unmerged paths found");
    platform::process::Output staged;
    try {
        staged = run_git(worktree, args);
    } catch (const std::exception& e) {
        return fail(fmt::format("archive conflict recovery: failed to spawn git add: {}", e.what()));
    }
    if (!staged.status.success())
        return fail(fmt::format("archive conflict recovery: failed to stage unmerged paths: {}", utf8::lossy(staged.err)));
    return true;
}

void archive_teardown_for_workspace(const db::Db& db, std::string_view workspace_id, const stdfs::path& project_path,
                                    std::string_view source, const worktree::AccountLookup& account) {
    if (source == "folder" || worktree::git_skipped_for_workspace(db, workspace_id) || !worktree::detail::is_dir(project_path)) return;
    auto worktree = worktree::find_worktree(db, project_path, workspace_id, account);
    if (!worktree) return;
    if (is_project_itself(*worktree, project_path)) {
        logging::warn(kLogTarget, fmt::format("archive: {} works in the project folder; nothing is removed", workspace_id));
        return;
    }
    auto lock = worktree::repo_create_lock(project_path);
    std::lock_guard guard(*lock);
    try {
        auto files = unsnapshotted_files(*worktree, workspace_id);
        if (!files.empty()) {
            auto parked = park_files(*worktree, workspace_id, files);
            logging::info(kLogTarget, fmt::format("archive: parked {} unsnapshotted file(s) for {}", parked, workspace_id));
        }
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("archive: kept the worktree for {}; its unsnapshotted files could not be "
                                              "parked: {}",
                                              workspace_id, e.what()));
        return;
    }
    archive_context_folder(*worktree, workspace_id);
    git_quietly(project_path, {"worktree", "remove", "--force", "--", worktree->string()});
    delete_worktree_folder(*worktree, project_path);
    git_quietly(project_path, {"worktree", "prune"});
    platform::fs::durable_step("archive:worktree-removed");
}

std::size_t park_files(const stdfs::path& worktree, std::string_view workspace_id,
                       const std::vector<std::string>& relative_paths) {
    if (!worktree::is_plain_path_segment(workspace_id))
        throw std::runtime_error(fmt::format("unexpected workspace id {}", text::quoted(workspace_id)));
    stdfs::path root;
    try {
        root = parked_files_root();
    } catch (const AppError& e) {
        throw std::runtime_error(e.what());
    }
    auto dest = root / std::string(workspace_id);
    if (worktree::detail::entry_exists(dest))
        throw std::runtime_error(fmt::format("{} still holds files from an earlier archive", dest.string()));
    std::error_code ec;
    stdfs::create_directories(dest, ec);
    if (ec) throw std::runtime_error(fmt::format("create {}: {}", dest.string(), error_text(ec)));
    std::size_t moved = 0;
    for (const auto& rel : relative_paths) {
        stdfs::path relative(rel);
        if (!is_normal_relative(relative))
            throw std::runtime_error(fmt::format("unexpected path from git ls-files: {}", utf8::lossy(rel)));
        auto from = worktree / relative;
        if (passes_through_link(worktree, relative))
            throw std::runtime_error(fmt::format("inspect {}: the path passes through a symbolic link", utf8::lossy(rel)));
        std::error_code sec;
        auto st = stdfs::symlink_status(from, sec);
        if (st.type() == stdfs::file_type::not_found) continue;
        if (sec) throw std::runtime_error(fmt::format("inspect {}: {}", utf8::lossy(rel), error_text(sec)));
        auto to = dest / relative;
        std::error_code cec;
        stdfs::create_directories(to.parent_path(), cec);
        if (cec) throw std::runtime_error(fmt::format("create {}: {}", to.parent_path().string(), error_text(cec)));
        if (auto err = rename_no_replace(from, to))
            throw std::runtime_error(fmt::format("move {}: {}", utf8::lossy(rel), error_text(err)));
        platform::fs::durable_step("archive:parked");
        ++moved;
    }
    return moved;
}

void delete_branch_on_archive(const stdfs::path& project_path, std::string_view branch,
                              const std::optional<std::string>& default_branch) {
    if (branch.empty() || (default_branch && branch == *default_branch)) return;
    try {
        worktree::git_in(project_path, {"branch", "-D", "--", std::string(branch)});
    } catch (const AppError& e) {
        logging::warn(kLogTarget,
                      fmt::format("delete_branch_on_archive: `git branch -D {}` failed: {}", branch, e.what()));
    }
}

}  // namespace klavora::worktree_archive
