#include "src/workspaces/checkpointer/save.h"

#include "src/workspaces/checkpointer/excludes.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/reading.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/checkpointer/untracked_index.h"
#include "src/base/logging/logging.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace {

namespace fs = std::filesystem;
using runner::Git;
using runner::GitError;

std::atomic<std::uint64_t> recent_counter{0};

std::optional<std::string> commit_oid(const std::optional<Object>& object) {
    if (!object || object->kind != "commit") return std::nullopt;
    return object->oid;
}

bool unreadable_regular_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !readable(path);
}

// `git add -u` on the scratch index; tracked files the process cannot read keep their staged version.
void stage_working_tree(const fs::path& workspace, const Git& scratch, const Git& staging) {
    try {
        staging.output({"add", "-u"});
    } catch (const GitError& first) {
        if (first.is_timed_out()) throw;
        const std::string changed = scratch.output({"diff-files", "--name-only", "-z", "--ignore-submodules=all"});
        std::vector<std::string> pathspecs = {"."};
        for (const auto& path : split_nul(changed))
            if (unreadable_regular_file(workspace / path)) pathspecs.push_back(":(exclude,literal)" + path);
        if (pathspecs.size() == 1) throw;
        staging.output_with_stdin({"add", "-u", "--pathspec-from-file=-", "--pathspec-file-nul"}, join_nul(pathspecs));
    }
}

std::string commit_tree(const Git& identity, const std::string& tree, const std::vector<std::string>& parents,
                        std::string message) {
    std::vector<std::string> args = {"commit-tree", "--no-gpg-sign", tree};
    for (const auto& parent : parents) {
        args.push_back("-p");
        args.push_back(parent);
    }
    args.push_back("-F");
    args.push_back("-");
    const auto oid = parse_oid(utf8::lossy(identity.output_with_stdin(args, std::move(message))));
    if (!oid) throw unexpected("commit-tree");
    return *oid;
}

struct PersistentStaging {
    bool staged = false;
    bool timed_out = false;
};

void warn_untracked_index(const std::string& cause) {
    logging::warn("klavora::checkpointer", fmt::format("checkpoint untracked index not used: {}", cause));
}

// Stages the untracked files through the workspace's persistent untracked index; anything but a
// time-out that goes wrong leaves the ordinary staging to do the work.
PersistentStaging stage_with_persistent_index(const fs::path& workspace, const Layout& layout, const Git& scratch,
                                              const fs::path& scratch_folder, const std::vector<std::string>& to_stage,
                                              std::vector<std::string>& records) {
    std::optional<std::string> fingerprint;
    try {
        fingerprint = filter_fingerprint(layout, workspace, scratch, to_stage);
    } catch (const GitError& e) {
        if (e.is_timed_out()) return {false, true};
        warn_untracked_index(e.text());
        return {};
    }
    if (!fingerprint) return {};
    const fs::path persistent = layout.untracked / ("index-" + *fingerprint);
    std::error_code ec;
    fs::create_directories(layout.untracked, ec);
    if (ec) return {};
    const fs::path working = scratch_folder / "untracked-index";
    if (::link(persistent.c_str(), working.c_str()) != 0 && errno != ENOENT) return {};
    std::vector<std::string> own_records;
    bool keep = false;
    try {
        keep = stage_through(working, workspace, scratch, to_stage, own_records);
    } catch (const GitError& e) {
        if (e.is_timed_out()) return {false, true};
        std::error_code ignored;
        fs::remove(persistent, ignored);
        warn_untracked_index(e.text());
        return {};
    }
    std::error_code ignored;
    if (!keep) {
        fs::remove(persistent, ignored);
    } else if (!same_file(working, persistent)) {
        try {
            if (filter_fingerprint(layout, workspace, scratch, to_stage) == fingerprint) {
                fs::rename(working, persistent, ignored);
                if (!ignored) remove_other_indexes(layout.untracked, persistent);
            }
        } catch (const GitError& e) {
            if (e.is_timed_out()) return {false, true};
        }
    }
    for (auto& r : own_records) records.push_back(std::move(r));
    return {true, false};
}

SaveResult save_snapshot(const fs::path& workspace, const Git& base, const Layout& layout, std::string_view id,
                         bool replace) {
    std::optional<Scratch> scratch_dir;
    try {
        scratch_dir.emplace(scratch_with_index(layout, "index"));
    } catch (const std::runtime_error& e) {
        return SaveResult::failed(e.what());
    }
    const Git scratch = base.with_index(scratch_dir->path() / "index");

    std::string index_tree;
    try {
        index_tree = write_tree(scratch);
    } catch (const GitError& e) {
        if (e.is_timed_out()) return SaveResult::timed_out();
        try {
            if (!base.output({"ls-files", "-u", "-z"}).empty()) return SaveResult::unmerged();
        } catch (const GitError& ls) {
            return SaveResult::from_git(ls);
        }
        return SaveResult::from_git(e);
    }

    try {
        const std::string ref = ref_for(id);
        const auto found = lookup(base, {"HEAD", ref}, false);
        const std::optional<std::string> head = commit_oid(found[0]);
        if (!replace && found[1]) return SaveResult::refused(fmt::format("checkpoint '{}' already exists", id));

        const std::vector<std::string> rules = configured_excludes(workspace);
        const Git staging = scratch.config("core.safecrlf=false");
        stage_working_tree(workspace, scratch, staging);

        std::vector<std::string> records;
        std::vector<std::string> to_stage;
        for (const auto& path : split_nul(untracked_files(scratch, with_kept_dir(rules), false))) {
            struct stat st {};
            const auto full = workspace / path;
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<std::uint64_t>(st.st_size) > kLargeFileLimit) {
                if (auto record = large_record(path)) {
                    records.push_back(std::move(*record));
                    continue;
                }
            }
            to_stage.push_back(path);
        }
        std::uint64_t untracked_bytes = 0;
        for (const auto& path : to_stage) {
            struct stat st {};
            if (::lstat((workspace / path).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                untracked_bytes += static_cast<std::uint64_t>(st.st_size);
        }
        bool staged = false;
        if (!to_stage.empty() && untracked_index_enabled() &&
            (to_stage.size() >= kUntrackedIndexPaths || untracked_bytes >= kUntrackedIndexBytes) &&
            volume_kind(workspace) == Volume::Local && volume_kind(scratch_dir->path()) == Volume::Local) {
            auto result = stage_with_persistent_index(workspace, layout, scratch, scratch_dir->path(), to_stage, records);
            if (result.timed_out) return SaveResult::timed_out();
            staged = result.staged;
        }
        if (!to_stage.empty() && !staged)
            add_untracked_files(workspace, scratch.config("core.safecrlf=false"), join_nul(to_stage), records);
        const std::string worktree_tree = write_tree(scratch);

        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        const std::string created = fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", now);
        const std::string git_date = fmt::format("@{} +0000", now.time_since_epoch().count());
        const Git identity = base.env("GIT_AUTHOR_NAME", std::string(kAuthorName))
                                 .env("GIT_AUTHOR_EMAIL", std::string(kAuthorEmail))
                                 .env("GIT_AUTHOR_DATE", git_date)
                                 .env("GIT_COMMITTER_NAME", std::string(kAuthorName))
                                 .env("GIT_COMMITTER_EMAIL", std::string(kAuthorEmail))
                                 .env("GIT_COMMITTER_DATE", git_date);

        std::vector<std::string> parents;
        if (head) parents.push_back(*head);
        const std::string index_commit =
            commit_tree(identity, index_tree, parents, fmt::format("Klavora-Checkpoint-Index: 1\nId: {}\n", id));
        parents.push_back(index_commit);
        const std::string commit = commit_tree(identity, worktree_tree, parents,
                                               render_message(id, head, index_tree, worktree_tree, created, rules, records));

        std::vector<std::string> update = {"update-ref", "-m", fmt::format("klavora: checkpoint {}", id), ref, commit};
        if (!replace) update.push_back("");
        const runner::GitOutput out = base.run(update);
        if (out.status == 0) {
            note_recent(layout, commit);
            return SaveResult::saved();
        }
        try {
            if (!replace && lookup(base, {ref}, false)[0])
                return SaveResult::refused(fmt::format("checkpoint '{}' already exists", id));
        } catch (const GitError&) {
            // reported as the update failure below
        }
        return SaveResult::failed(fmt::format("update-ref {}: {}", ref, text::trim_ascii(utf8::lossy(out.err))));
    } catch (const GitError& e) {
        return SaveResult::from_git(e);
    }
}

}  // namespace

Scratch scratch_with_index(const Layout& layout, std::string_view name) {
    std::optional<Scratch> scratch;
    try {
        scratch.emplace(Scratch::create(layout.tmp));
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error("create scratch index: " + e.code().message());
    }
    try {
        copy_real_index(layout.index, scratch->path() / name);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error("copy index: " + e.code().message());
    }
    return std::move(*scratch);
}

void copy_real_index(const fs::path& real, const fs::path& copy) {
    std::error_code ec;
    fs::copy_file(real, copy, fs::copy_options::overwrite_existing, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("copy index", real, copy, ec);
}

void note_recent(const Layout& layout, std::string_view commit) {
    std::string text;
    {
        std::ifstream in(layout.recent, std::ios::binary);
        if (in) text.assign(std::istreambuf_iterator<char>(in), {});
        if (!utf8::valid(text)) text.clear();
    }
    std::vector<std::string> ids = recent_ids_without(text, commit);
    ids.emplace_back(commit);
    if (ids.size() > kRecentLimit) ids.erase(ids.begin(), ids.end() - static_cast<std::ptrdiff_t>(kRecentLimit));
    std::string body;
    for (const auto& oid : ids) body += oid + "\n";

    const fs::path temp = layout.tmp / fmt::format("recent-{}-{}", ::getpid(), recent_counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), layout.recent.c_str()) != 0) ::unlink(temp.c_str());
}

SaveResult save(const fs::path& workspace, std::string_view id, bool replace, const runner::GitBudget& budget) {
    const Git base(workspace, budget);
    std::optional<Layout> layout;
    try {
        layout = probe(workspace, base);
    } catch (const GitError& e) {
        return SaveResult::from_git(e);
    }
    if (!layout) return SaveResult::not_repo();
    if (!is_valid_id(id)) return SaveResult::refused("invalid checkpoint id " + text::quoted(id));
    if (layout->outside) return SaveResult::refused(*layout->outside);
    if (const auto op = layout->markers.in_progress()) return SaveResult::busy(*op);
    try {
        if (live_entries(layout->restores, std::nullopt, false))
            return SaveResult::refused("a restore is running in this workspace");
    } catch (const fs::filesystem_error& e) {
        return SaveResult::refused(fmt::format("cannot tell whether a restore is running ({})", e.code().message()));
    }
    return save_snapshot(workspace, base, *layout, id, replace);
}

}  // namespace klavora::checkpointer::snapshot
