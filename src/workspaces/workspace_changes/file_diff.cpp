#include "src/workspaces/workspace_changes/file_diff.h"

#include "platform/fs/fs.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"
#include "src/base/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace klavora::workspace_changes {
namespace {

constexpr std::string_view kLogTarget = "klavora::workspace_changes";
constexpr std::string_view kWorktree = "WORKTREE";

template <class J>
void write_diff(J& j, const FileDiffContent& d) {
    j = J::object();
    j["oldText"] = d.old_text;
    j["newText"] = d.new_text;
    j["status"] = d.status;
    j["isBinary"] = d.is_binary;
    j["oldRef"] = d.old_ref;
    j["newRef"] = d.new_ref;
    j["truncated"] = d.truncated;
}

std::optional<std::string> read_whole(const stdfs::path& file) {
    std::error_code ec;
    if (!stdfs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool looks_binary(const std::optional<std::string>& side) {
    return side && std::string_view(*side).substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

// Mid-sized changes are shown only when git counts at most the line limit.
bool too_many_changed_lines(const stdfs::path& folder, const std::string& path, const std::string& old_ref,
                            const std::string& new_ref) {
    std::vector<std::string> args{"-c", "core.quotePath=false", "diff", "--numstat", old_ref};
    if (new_ref != kWorktree) args.push_back(new_ref);
    args.insert(args.end(), {"--", path});
    auto run = run_git(folder, args, true);
    if (!run.success) return true;
    auto lines = non_empty_lines(run.out);
    if (lines.empty()) return true;
    auto line = lines.front();
    auto tab = line.find('\t');
    if (tab == std::string_view::npos) return true;
    auto next = line.find('\t', tab + 1);
    auto added = text::trim_ascii(line.substr(0, tab));
    auto removed = text::trim_ascii(line.substr(tab + 1, next == std::string_view::npos ? next : next - tab - 1));
    if (added == "-" || removed == "-") return true;
    auto a = parse_count(added);
    auto r = parse_count(removed);
    if (!a || !r) return true;
    return *a + *r > kShownChangedLines;
}

bool has_conflict_markers(std::string_view text) {
    bool open = false, close = false;
    std::size_t start = 0;
    while (start <= text.size() && !(open && close)) {
        auto end = text.find('\n', start);
        auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        open = open || line.starts_with("<<<<<<<");
        close = close || line.starts_with(">>>>>>>");
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return open && close;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const FileDiffContent& diff) { write_diff(j, diff); }
void to_json(nlohmann::json& j, const FileDiffContent& diff) { write_diff(j, diff); }

void check_workspace_path(const stdfs::path& folder, const std::string& path, std::string_view label,
                          bool follow_last) {
    stdfs::path rel(path);
    bool bad = path.empty() || rel.is_absolute() || path.find('\0') != std::string::npos;
    for (const auto& part : rel)
        if (part == "..") bad = true;
    auto target = folder / rel;
    if (!follow_last) target = target.parent_path();
    if (!bad && !platform::fs::is_within(folder, target)) bad = true;
    if (bad) throw AppError::other(fmt::format("{}: path is outside the workspace: {}", label, path));
}

std::optional<std::string> git_show_bytes(const stdfs::path& folder, const std::string& revision,
                                          const std::string& path) {
    auto run = run_git(folder, {"-c", "core.quotePath=false", "show", revision + ":./" + path});
    if (!run.success) return std::nullopt;
    return std::move(run.out);
}

DiffSide resolve_diff_side(const stdfs::path& folder, const std::string& path, const std::string& side,
                           const OptText& workspace_id, const db::Db& db) {
    if (side == kWorktree) return {side, read_whole(folder / path)};
    if (side == "BASE") {
        auto base = resolve_change_base(folder, workspace_id, db);
        return {base, git_show_bytes(folder, base, path)};
    }
    if (side == "HEAD") return {side, git_show_bytes(folder, side, path)};
    auto ref = side.starts_with("refs/") ? side : std::string(kCheckpointRefPrefix) + side;
    if (!ref_exists(folder, ref)) throw AppError::other(fmt::format("file_diff: no checkpoint or ref {:?}", side));
    return {ref, git_show_bytes(folder, ref, path)};
}

FileDiffContent file_diff(const stdfs::path& folder, const std::string& path, const std::string& old_side,
                          const std::string& new_side, const OptText& workspace_id, const db::Db& db) {
    check_workspace_path(folder, path, "file_diff");
    auto old_resolved = resolve_diff_side(folder, path, old_side, workspace_id, db);
    auto new_resolved = resolve_diff_side(folder, path, new_side, workspace_id, db);
    const auto& before = old_resolved.content;
    const auto& after = new_resolved.content;
    if (!before && !after)
        throw AppError::other(fmt::format("file_diff: {} is in neither {} nor {}", path, old_resolved.ref, new_resolved.ref));

    FileDiffContent diff;
    diff.old_ref = old_resolved.ref;
    diff.new_ref = new_resolved.ref;
    diff.is_binary = looks_binary(before) || looks_binary(after);
    if (!diff.is_binary) {
        std::uint64_t size = std::max(before ? before->size() : 0, after ? after->size() : 0);
        if (size > kNeverShownBytes) diff.truncated = true;
        else if (size > kAlwaysShownBytes)
            diff.truncated = too_many_changed_lines(folder, path, old_resolved.ref, new_resolved.ref);
    }
    diff.status = !before && after ? "added" : before && !after ? "deleted" : "modified";
    if (diff.is_binary || diff.truncated) return diff;

    diff.old_text = before ? utf8::lossy(*before) : std::string();
    diff.new_text = after ? utf8::lossy(*after) : std::string();
    if (new_side == kWorktree && has_conflict_markers(diff.new_text)) {
        auto conflicts = conflicted_files(folder);
        if (std::find(conflicts.begin(), conflicts.end(), path) != conflicts.end()) diff.status = "conflicted";
    }
    return diff;
}

std::string_view outcome_word(RevertOutcome outcome) {
    switch (outcome) {
        case RevertOutcome::Reverted: return "reverted";
        case RevertOutcome::NotFound: return "not_found";
        case RevertOutcome::Skipped: break;
    }
    return "skipped";
}

RevertOutcome revert_file(const stdfs::path& folder, const std::string& raw_path) {
    // Reverting replaces or deletes a link itself, never what it points to.
    check_workspace_path(folder, raw_path, "revert_file", false);
    if (!is_git_work_tree(folder)) return RevertOutcome::Skipped;
    // One file of the change list at a time: never a folder (which would revert all under it), never
    // an ignored file.
    const auto path = stdfs::path(raw_path).lexically_normal().generic_string();
    std::error_code ec;
    if (path == "." || path.ends_with('/') || stdfs::is_directory(stdfs::symlink_status(folder / path, ec)))
        throw AppError::other(fmt::format("revert_file: not a single file: {}", raw_path));
    auto listed = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--", path});
        auto run = run_git(folder, args, true);
        if (!run.started) throw AppError::other(fmt::format("spawn git ls-files: {}", run.spawn_error));
        return checkpointer::snapshot::split_nul(run.out);
    };
    auto tracked_list = listed({"ls-files", "-z"});
    if (tracked_list.size() > 1 || (tracked_list.size() == 1 && tracked_list[0] != path))
        throw AppError::other(fmt::format("revert_file: not a single file: {}", raw_path));
    bool tracked = tracked_list.size() == 1;
    if (tracked) {
        // A file that is only in the index has no HEAD version: restoring it from HEAD would delete
        // the user's file, so it is only taken out of the index.
        bool in_head = run_git(folder, {"cat-file", "-e", "HEAD:./" + path}).success;
        GitRun restore;
        if (in_head) {
            restore = run_git(folder, {"restore", "--staged", "--worktree", "--source=HEAD", "--", path}, true);
            if (!restore.started) throw AppError::other(fmt::format("spawn git restore: {}", restore.spawn_error));
            if (restore.success) return RevertOutcome::Reverted;
        }
        auto unstage = run_git(folder, {"restore", "--staged", "--", path}, true);
        if (!unstage.started) throw AppError::other(fmt::format("spawn git restore --staged: {}", unstage.spawn_error));
        if (unstage.success) return RevertOutcome::Reverted;
        logging::warn(kLogTarget,
                      fmt::format("git restore {} failed: {}", path, text::trim_ascii(in_head ? restore.err : unstage.err)));
        return RevertOutcome::Skipped;
    }
    auto full = folder / path;
    if (auto status = stdfs::symlink_status(full, ec); ec || !stdfs::exists(status)) return RevertOutcome::NotFound;
    auto untracked = listed({"ls-files", "-z", "--others", "--exclude-standard"});
    if (untracked.size() != 1 || untracked[0] != path)
        throw AppError::other(fmt::format("revert_file: {} is not among the workspace's changes", raw_path));
    if (::unlink(full.c_str()) != 0)
        throw AppError::other(
            fmt::format("remove {}: {}", full.string(), std::error_code(errno, std::generic_category()).message()));
    return RevertOutcome::Reverted;
}

}  // namespace klavora::workspace_changes
