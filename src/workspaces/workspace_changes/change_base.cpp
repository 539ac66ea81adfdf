#include "src/workspaces/workspace_changes/change_base.h"

#include "platform/process/process.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/checkpointer/reading.h"
#include "src/workspaces/git_names/branch_name.h"
#include "src/base/logging/logging.h"
#include "src/base/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

namespace klavora::workspace_changes {
namespace {

constexpr std::string_view kLogTarget = "klavora::workspace_changes";

struct BaseBranchCache {
    std::mutex mutex;
    std::map<stdfs::path, std::string> refs;
};

BaseBranchCache& cache() {
    static BaseBranchCache instance;
    return instance;
}

// A stored name that git would refuse as a branch (or read as an option) is never passed on.
OptText valid_branch(const OptText& text) {
    if (!text) return std::nullopt;
    auto t = text::trim_ascii(*text);
    if (!git_names::is_valid_branch_name(t)) return std::nullopt;
    return std::string(t);
}

// The workspace's target branch, else its project's default branch.
OptText configured_branch(const OptText& workspace_id, const db::Db& db) {
    if (!workspace_id) return std::nullopt;
    db::Workspace workspace;
    try {
        workspace = db.workspaces().find_workspace(*workspace_id);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "change base: workspace not readable", {{"error", e.what()}});
        return std::nullopt;
    }
    if (auto branch = valid_branch(workspace.intended_target_branch)) return branch;
    try {
        return valid_branch(db.projects().find_project(workspace.project_id).default_branch);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "change base: project not readable", {{"error", e.what()}});
        return std::nullopt;
    }
}

OptText repository_default(const stdfs::path& folder) {
    if (auto head = git_output(folder, {"symbolic-ref", "--short", "refs/remotes/origin/HEAD"})) {
        auto t = text::trim_ascii(*head);
        if (!t.empty()) return std::string(t);
    }
    for (const char* candidate : {"origin/main", "origin/master", "main", "master"})
        if (ref_exists(folder, candidate)) return std::string(candidate);
    return std::nullopt;
}

// The merge base of HEAD and `ref` when git finds one, else `ref`.
std::string merge_base_or(const stdfs::path& folder, const std::string& ref) {
    if (auto base = git_output(folder, {"merge-base", "--end-of-options", "HEAD", ref})) {
        auto t = text::trim_ascii(*base);
        if (!t.empty()) return std::string(t);
    }
    return ref;
}

OptText open_pr_base(const stdfs::path& folder, std::chrono::milliseconds limit) {
    platform::process::SpawnOptions options;
    options.argv = {"gh", "pr", "view", "--json", "state,baseRefName"};
    options.cwd = folder.string();
    platform::process::Output output;
    try {
        output = platform::process::run(std::move(options), limit);
    } catch (const std::system_error& e) {
        logging::debug(kLogTarget, "pull-request base not available", {{"error", e.what()}});
        return std::nullopt;
    }
    if (!output.status.success()) return std::nullopt;
    auto text = text::trim_ascii(output.out);
    if (text.empty()) return std::nullopt;
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto state = json.find("state");
    auto base = json.find("baseRefName");
    if (state == json.end() || *state != "OPEN" || base == json.end() || !base->is_string()) return std::nullopt;
    auto name = base->get<std::string>();
    if (name.empty()) return std::nullopt;
    return name;
}

// A side given as a checkpoint id or a full ref.
std::string checkpoint_ref(const std::string& side) {
    return side.starts_with("refs/") ? side : std::string(kCheckpointRefPrefix) + side;
}

}  // namespace

std::string resolve_change_base(const stdfs::path& folder, const OptText& workspace_id, const db::Db& db) {
    std::string candidate;
    if (auto branch = configured_branch(workspace_id, db)) {
        auto remote = "origin/" + *branch;
        candidate = ref_exists(folder, remote) ? remote : *branch;
    } else {
        {
            std::lock_guard lock(cache().mutex);
            auto found = cache().refs.find(folder);
            if (found != cache().refs.end()) candidate = found->second;
        }
        if (candidate.empty()) {
            auto found = repository_default(folder);
            if (!found) return "HEAD";
            candidate = *found;
            std::lock_guard lock(cache().mutex);
            cache().refs[folder] = candidate;
        }
    }
    return merge_base_or(folder, candidate);
}

std::string pr_aware_base_bounded(const stdfs::path& folder, const OptText& workspace_id,
                                  std::chrono::milliseconds limit, const db::Db& db) {
    if (auto base = open_pr_base(folder, limit)) {
        auto remote = "origin/" + *base;
        if (ref_exists(folder, remote)) return merge_base_or(folder, remote);
    }
    return resolve_change_base(folder, workspace_id, db);
}

void invalidate_change_base(const stdfs::path& folder) {
    std::lock_guard lock(cache().mutex);
    cache().refs.erase(folder);
}

std::vector<FileChange> workspace_changes(const stdfs::path& folder, const OptText& workspace_id, const db::Db& db) {
    if (!is_git_work_tree(folder)) return {};
    return workspace_changes_against(folder, resolve_change_base(folder, workspace_id, db));
}

std::vector<FileChange> workspace_changes_after_pr_merge(const stdfs::path& folder, const OptText& merge_commit,
                                                         const OptText& expected_branch, const OptText& workspace_id,
                                                         const db::Db& db) {
    if (!is_git_work_tree(folder)) return {};
    if (expected_branch) {
        auto head = git_output(folder, {"rev-parse", "--abbrev-ref", "HEAD"});
        auto current = head ? text::trim_ascii(*head) : std::string_view{};
        if (current.empty() || current == "HEAD" || current != *expected_branch)
            return workspace_changes(folder, workspace_id, db);
    }
    auto commit = merge_commit ? text::trim_ascii(*merge_commit) : std::string_view{};
    if (!commit.empty()) {
        std::string c(commit);
        if (!c.starts_with('-') && ref_exists(folder, c) &&
            run_git(folder, {"merge-base", "--is-ancestor", "--end-of-options", c, "HEAD"}).success)
            return workspace_changes_against(folder, c);
        return workspace_changes(folder, workspace_id, db);
    }
    return workspace_changes_against(folder, "HEAD");
}

std::vector<FileChange> diff_summary(const stdfs::path& folder, const std::string& earlier, const std::string& later,
                                     const SkippedPaths& skipped_paths) {
    if (!is_git_work_tree(folder)) return {};
    auto pre = checkpoint_ref(earlier);
    if (!ref_exists(folder, pre)) {
        logging::debug(kLogTarget, fmt::format("diff_summary: pre-ref {} not found", pre));
        return {};
    }
    bool to_current = later == "current";
    auto post = to_current ? std::string("HEAD") : checkpoint_ref(later);
    if (!to_current && !ref_exists(folder, post)) {
        logging::debug(kLogTarget, fmt::format("diff_summary: post-ref {} not found", post));
        return {};
    }
    auto changes = collect_changes(folder, {pre, post});
    bool has_deleted = std::any_of(changes.begin(), changes.end(), [](const auto& c) { return c.status == "deleted"; });
    if (to_current || !has_deleted) return changes;
    auto id = post.starts_with(kCheckpointRefPrefix) ? post.substr(kCheckpointRefPrefix.size()) : post;
    auto skipped = skipped_paths(folder, id);
    if (skipped.empty()) return changes;
    std::erase_if(changes, [&](const FileChange& c) {
        return c.status == "deleted" &&
               std::find(skipped.begin(), skipped.end(), unquote_git_path(c.path)) != skipped.end();
    });
    return changes;
}

std::vector<FileChange> diff_summary(const stdfs::path& folder, const std::string& earlier, const std::string& later) {
    return diff_summary(folder, earlier, later, [](const stdfs::path& f, const std::string& id) {
        return checkpointer::snapshot::skipped_paths(f, id);
    });
}

}  // namespace klavora::workspace_changes
