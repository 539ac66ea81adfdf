#include "src/workspaces/checkpointer/restore.h"

#include "src/workspaces/checkpointer/excludes.h"
#include "src/workspaces/checkpointer/hash_cache.h"
#include "src/workspaces/checkpointer/keep_plan.h"
#include "src/workspaces/checkpointer/kept_dir.h"
#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/probes.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/workspaces/checkpointer/save.h"
#include "src/workspaces/checkpointer/tree_edits.h"
#include "platform/fs/durable_steps.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <thread>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runner::Git;
using runner::GitError;

namespace {

constexpr std::string_view kLogTarget = "klavora::checkpointer";
constexpr int kLockAttempts = 4;
constexpr int kIndexLockReads = 5;
constexpr int kGitAttempts = 5;
constexpr auto kRetryWait = 150ms;

std::atomic<std::uint64_t> lock_counter{0};

[[noreturn]] void fail(const std::string& text) { throw RestoreStop(RestoreResult::failed(text)); }

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if ((u < 32 && u != '\t') || u == 127) return true;
        if (u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// The workspace's rules plus the ones the checkpoint recorded, and the kept folder.
std::vector<std::string> restore_excludes(const fs::path& workspace, const Checkpoint& cp) {
    std::vector<std::string> rules = configured_excludes(workspace);
    for (const auto& recorded : cp.excludes) {
        if (const auto plain = script_sanitize(recorded);
            plain && !has_control_character(*plain) && std::find(rules.begin(), rules.end(), *plain) == rules.end())
            rules.emplace_back(*plain);
        push_rule(rules, recorded, normalize_rule(recorded, false));
    }
    return with_kept_dir(std::move(rules));
}

void wait_for_index_lock(const fs::path& index) {
    const fs::path lock = index.string() + ".lock";
    for (int read = 1; read <= kIndexLockReads; ++read) {
        struct stat st {};
        if (::lstat(lock.c_str(), &st) != 0) return;
        if (read < kIndexLockReads) std::this_thread::sleep_for(kRetryWait);
    }
    fail(fmt::format("another git process is using this repository ({} exists); nothing was restored", lock.string()));
}

// Runs a git step that may meet a passing lock of another git process.
template <class Step>
void with_retries(Step step) {
    for (int attempt = 1;; ++attempt) {
        try {
            step();
            return;
        } catch (const GitError& e) {
            if (e.kind() != GitError::Kind::Failed || attempt == kGitAttempts) throw;
            logging::debug(kLogTarget, fmt::format("checkpoint restore: retrying after {}", e.text()));
            std::this_thread::sleep_for(kRetryWait);
        }
    }
}

struct IndexScan {
    std::map<std::string, std::string> index;  // path -> blob id
    std::vector<std::string> blocked;
};

IndexScan scan_index(const fs::path& workspace, const Git& scratch_git) {
    IndexScan scan;
    PathSet real_dirs;
    for (const auto& record : split_nul(scratch_git.output({"ls-files", "--stage", "-z"}))) {
        const auto tab = record.find('\t');
        if (tab == std::string::npos) throw unexpected("ls-files --stage");
        const std::string path = record.substr(tab + 1);
        const auto fields = split_on(std::string_view(record).substr(0, tab), ' ');
        const std::string blob = fields.size() > 1 ? utf8::lossy(fields[1]) : std::string();
        const auto parts = split_on(path, '/');
        std::string prefix;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            prefix += (k ? "/" : "") + parts[k];
            const bool whole = k + 1 == parts.size();
            if (!whole && real_dirs.count(prefix)) continue;
            struct stat st {};
            if (::lstat((workspace / prefix).c_str(), &st) != 0) {
                if (errno != ENOENT && errno != ENOTDIR)
                    throw GitError::failed("inspect restore path", prefix + ": " + std::strerror(errno), std::nullopt);
                scan.index[path] = blob;
                break;
            }
            const bool dir = S_ISDIR(st.st_mode);
            if (dir && !whole) {
                real_dirs.insert(prefix);
                continue;
            }
            if (dir || !whole) scan.blocked.push_back(path);
            else scan.index[path] = blob;
            break;
        }
    }
    if (!scan.blocked.empty())
        scratch_git.output_with_stdin({"update-index", "--force-remove", "-z", "--stdin"}, join_nul(scan.blocked));
    return scan;
}

struct Failure {
    std::string text;
    std::string suffix;
};

struct RestoreInputs {
    const fs::path& workspace;
    std::string_view id;
    const Git& hooked;
    const Git& scratch_git;
    const fs::path& scratch;
    const Checkpoint& checkpoint;
    const std::optional<std::string>& current_head;
    const std::vector<std::string>& excludes;
};

std::optional<Failure> write_restore(const RestoreInputs& in, const Keep& keep, const std::vector<std::string>& replaced,
                                     const std::vector<std::string>& removed, const std::vector<std::string>& new_paths) {
    constexpr std::string_view kPartly = "the workspace may be partly restored";
    const std::string& tree = in.checkpoint.worktree_tree;
    PathSet moved(keep.keep.begin(), keep.keep.end());
    moved.insert(keep.keep_if_movable.begin(), keep.keep_if_movable.end());

    remove_files(in.workspace, keep.remove);
    platform::fs::durable_step("checkpoint-restore:replaced-removed");
    const std::string suffix = keep.remove.empty() ? "nothing was restored" : std::string(kPartly);
    PathSet free;
    for (const auto& path : paths_in_neither(replaced, moved, keep.same_large)) free.insert(path);

    std::string to_write = tree;
    const fs::path pass = in.scratch / "pass";
    if (!occupied_paths(in.workspace, new_paths, free).empty()) {
        std::string without;
        try {
            without = tree_without(in.hooked, pass, tree, new_paths);
        } catch (const GitError& e) {
            return Failure{fmt::format("restoring the files failed ({})", e.text()), suffix};
        }
        try {
            read_tree_update(in.scratch_git, without);
            const auto still = occupied_paths(in.workspace, new_paths, free);
            if (!still.empty()) {
                logging::warn(kLogTarget, fmt::format("checkpoint restore '{}': left {} path(s) alone because an ignored "
                                                      "or excluded file is in the way (first: {})",
                                                      in.id, still.size(), utf8::lossy(still.front())));
                to_write = tree_without(in.hooked, pass, tree, still);
            }
        } catch (const GitError& e) {
            return Failure{fmt::format("restoring the files failed ({})", e.text()), std::string(kPartly)};
        }
    }
    try {
        read_tree_update(in.scratch_git, to_write);
    } catch (const GitError& e) {
        return Failure{fmt::format("restoring the files failed ({})", e.text()), std::string(kPartly)};
    }
    platform::fs::durable_step("checkpoint-restore:files-written");

    const auto& head = in.checkpoint.head;
    if (head && in.current_head != head) {
        try {
            with_retries([&] {
                in.hooked.output({"update-ref", "-m", fmt::format("klavora: restore checkpoint {}", in.id), "HEAD", *head});
            });
        } catch (const GitError& e) {
            return Failure{fmt::format("moving HEAD back failed ({})", e.text()),
                           "the files were restored but HEAD and the staged changes were not"};
        }
        if (in.current_head) {
            try {
                in.hooked.run({"update-ref", "--no-deref", "ORIG_HEAD", *in.current_head});
            } catch (const GitError&) {
                // ORIG_HEAD is a convenience only
            }
        }
        platform::fs::durable_step("checkpoint-restore:head-moved");
    }
    try {
        with_retries([&] { in.hooked.output({"read-tree", "--reset", in.checkpoint.index_tree}); });
    } catch (const GitError& e) {
        return Failure{fmt::format("restoring the staged changes failed ({})", e.text()),
                       "the files were restored but the staged changes were not"};
    }
    platform::fs::durable_step("checkpoint-restore:index-restored");

    std::vector<std::string> gone;
    for (const auto& path : removed)
        if (!keep.leave.count(path) && !moved.count(path)) gone.push_back(path);
    remove_files(in.workspace, gone);
    platform::fs::durable_step("checkpoint-restore:stale-removed");

    std::vector<std::string> args = {"ls-files", "-z", "--others", "--directory", "--exclude-standard"};
    for (auto& arg : exclude_arguments(in.excludes)) args.push_back(std::move(arg));
    args.push_back("--");
    args.push_back(".");
    for (const auto& rule : in.excludes) args.push_back(":(exclude)" + rule);
    try {
        for (const auto& entry : split_nul(in.scratch_git.output(args)))
            if (entry.ends_with('/')) remove_empty_tree(in.workspace / entry);
    } catch (const GitError&) {
        // leftover empty folders are harmless
    }
    return std::nullopt;
}

RestoreResult restore(const fs::path& workspace, std::string_view id, bool preflight) {
    const runner::GitBudget budget;
    const Git workspace_git(workspace, budget);
    std::optional<Layout> layout;
    try {
        layout = probe(workspace, workspace_git);
    } catch (const GitError& e) {
        return RestoreResult::nothing_restored(e);
    }
    if (!layout) return RestoreResult::not_repo();
    if (!is_valid_id(id)) return RestoreResult::ref_not_found();
    const std::string ref = ref_for(id);
    std::vector<std::optional<Object>> found;
    try {
        found = lookup(workspace_git, {ref, "HEAD"}, true);
    } catch (const GitError& e) {
        return RestoreResult::nothing_restored(e);
    }
    if (!found[0]) return RestoreResult::ref_not_found();
    const std::optional<std::string> current_head =
        found[1] && found[1]->kind == "commit" ? std::optional(found[1]->oid) : std::nullopt;
    if (layout->outside) return RestoreResult::skipped(*layout->outside);
    if (const auto op = layout->markers.in_progress()) return RestoreResult::busy(*op);
    auto read = read_checkpoint_object(workspace_git, id, ref, std::move(*found[0]));
    if (!read.checkpoint) return read.result;
    const Checkpoint& cp = *read.checkpoint;
    if (!cp.head && current_head)
        return RestoreResult::skipped(fmt::format("checkpoint '{}' was saved before the repository's first commit", id));

    std::optional<RestoreLock> lock;
    if (preflight) {
        try {
            if (live_entries(layout->restores, std::nullopt, false))
                return RestoreResult::failed("another restore is running in this workspace; nothing was restored");
        } catch (const fs::filesystem_error& e) {
            return RestoreResult::failed(
                fmt::format("cannot prepare the restore ({}); nothing was restored", e.code().message()));
        }
    } else {
        lock.emplace(RestoreLock::acquire(layout->restores));
    }
    const Git hooked = lock ? workspace_git.on_spawn([&lock](std::uint32_t pid) { lock->note_child(pid); })
                            : workspace_git;
    const std::vector<std::string> excludes = restore_excludes(workspace, cp);
    wait_for_index_lock(layout->index);
    if (!preflight) {
        try {
            hooked.run({"update-index", "-q", "--unmerged", "--refresh"});
        } catch (const GitError& e) {
            return RestoreResult::nothing_restored(e);
        }
    }

    std::optional<Scratch> scratch;
    try {
        scratch.emplace(scratch_with_index(*layout, "current"));
    } catch (const std::runtime_error& e) {
        return RestoreResult::failed(fmt::format("{}; nothing was restored", e.what()));
    }
    const Git scratch_git = hooked.with_index(scratch->path() / "current");

    KeepInputs inputs;
    try {
        IndexScan scan = scan_index(workspace, scratch_git);
        inputs.index = std::move(scan.index);
        const std::string untracked = untracked_files(scratch_git, excludes, true);
        const PathSet ignored = split_nul_set(checkpoint_ignored_files(hooked, scratch->path(), cp.worktree_tree, untracked));
        inputs.new_paths = split_nul(scratch_git.output(
            {"diff-index", "--cached", "--no-renames", "--diff-filter=D", "--name-only", "-z", cp.worktree_tree}));
        const PathSet new_set(inputs.new_paths.begin(), inputs.new_paths.end());
        std::vector<std::string> others;
        for (const auto& path : paths_not_in(untracked, ignored)) {
            inputs.untracked.insert(path);
            (new_set.count(path) ? inputs.replaced : others).push_back(path);
        }
        std::tie(inputs.blocking, inputs.removed) = split_blocking(workspace, others, inputs.new_paths);
    } catch (const GitError& e) {
        return RestoreResult::nothing_restored(e);
    }
    inputs.scratch_git = &scratch_git;
    inputs.head = current_head;

    const Holders holding = holders(hooked, layout->recent, cp);
    HashCache cache = HashCache::load(layout->tmp / "hash-cache");
    Keep keep = plan_keep(workspace, hooked, scratch->path(), cp.worktree_tree, holding, cache, inputs);
    cache.save();
    const std::optional<KeptDir> kept = KeptDir::plan(workspace, keep);
    if (preflight) return RestoreResult::restored();

    Moved moved = kept ? kept->move_aside(workspace) : Moved{};
    if (kept) platform::fs::durable_step("checkpoint-restore:kept-aside");
    const RestoreInputs in{workspace, id, hooked, scratch_git, scratch->path(), cp, current_head, excludes};
    if (auto failure = write_restore(in, keep, inputs.replaced, inputs.removed, inputs.new_paths))
        return RestoreResult::failed(moved.after_failure(workspace, failure->text, failure->suffix));
    return RestoreResult::restored(moved.finish(workspace));
}

}  // namespace

RestoreLock RestoreLock::acquire(const fs::path& restores) {
    const pid_t pid = ::getpid();
    const auto token = identity_token(pid);
    if (!token) fail("cannot prepare the restore (no process start time); nothing was restored");
    std::error_code ec;
    fs::create_directories(restores, ec);
    if (ec)
        fail(fmt::format("cannot prepare the restore ({}: {}); nothing was restored", restores.string(), ec.message()));
    for (int attempt = 1; attempt <= kLockAttempts; ++attempt) {
        fs::path path;
        for (;;) {
            path = restores / fmt::format("{}-{}-{}", pid, *token, lock_counter.fetch_add(1));
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            if (errno != EEXIST)
                fail(fmt::format("cannot prepare the restore ({}); nothing was restored", std::strerror(errno)));
        }
        RestoreLock lock(path);
        bool other = false;
        try {
            other = live_entries(restores, path.filename().string(), true);
        } catch (const fs::filesystem_error& e) {
            fail(fmt::format("cannot prepare the restore ({}); nothing was restored", e.code().message()));
        }
        if (!other) return lock;
        if (attempt < kLockAttempts) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            const auto sub = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1'000'000'000;
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + (sub % 180)));
        }
    }
    fail("another restore is running in this workspace; nothing was restored");
}

RestoreLock::~RestoreLock() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

void RestoreLock::note_child(std::uint32_t pid) const {
    const auto child = static_cast<pid_t>(pid);
    if (child < 0) return;
    const auto token = identity_token(child);
    if (!token) return;
    const std::string line = fmt::format("child {}-{}\n", child, *token);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

RestoreResult run_restore(const fs::path& workspace, std::string_view id, bool preflight) {
    try {
        return restore(workspace, id, preflight);
    } catch (const RestoreStop& stop) {
        return stop.result();
    } catch (const GitError& e) {
        return RestoreResult::nothing_restored(e);
    }
}

}  // namespace klavora::checkpointer::snapshot
