#include "src/workspaces/checkpointer/reading.h"

#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

namespace klavora::checkpointer::snapshot {

namespace {

std::optional<std::uint64_t> parse_size(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Thrown inside the parser to refuse the whole commit.
struct Unreadable {};

std::string required_oid(std::string_view value) {
    auto oid = parse_oid(value);
    if (!oid) throw Unreadable{};
    return *oid;
}

}  // namespace

std::vector<std::optional<Object>> lookup(const runner::Git& git, const std::vector<std::string>& names,
                                          bool with_content) {
    std::string input;
    for (const auto& name : names) input += name + "\n";
    const std::string out =
        git.output_with_stdin({"cat-file", with_content ? "--batch" : "--batch-check"}, std::move(input));
    std::vector<std::optional<Object>> entries;
    entries.reserve(names.size());
    std::size_t pos = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto eol = out.find('\n', pos);
        if (eol == std::string::npos) throw unexpected("cat-file");
        const std::string line = utf8::lossy(std::string_view(out).substr(pos, eol - pos));
        pos = eol + 1;
        if (line.ends_with(" missing") || line.ends_with(" ambiguous")) {
            entries.emplace_back();
            continue;
        }
        const auto fields = split_on(line, ' ');
        if (fields.size() < 3) throw unexpected("cat-file");
        const auto size = parse_size(fields[2]);
        if (!size) throw unexpected("cat-file");
        Object object{.oid = fields[0], .kind = fields[1], .content = {}, .size = *size};
        if (with_content) {
            if (out.size() - pos < *size + 1) throw unexpected("cat-file");
            object.content = out.substr(pos, *size);
            pos += *size + 1;
        }
        entries.emplace_back(std::move(object));
    }
    return entries;
}

std::optional<Checkpoint> parse_checkpoint(std::string_view commit) {
    const std::string text = utf8::lossy(commit);
    const auto start = text.find("\n\n");
    if (start == std::string::npos) return std::nullopt;
    auto lines = split_on(std::string_view(text).substr(start + 2), '\n');
    for (auto& line : lines)
        if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.empty()) return std::nullopt;

    Checkpoint cp;
    bool head_seen = false;
    bool index_seen = false;
    bool worktree_seen = false;
    try {
        const std::string& first = lines[0];
        if (first.starts_with("Klavora-Checkpoint: ")) {
            if (text::trim_ascii(std::string_view(first).substr(20)) != "1") return std::nullopt;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const auto colon = lines[i].find(": ");
                if (colon == std::string::npos) continue;
                const std::string_view key = std::string_view(lines[i]).substr(0, colon);
                const std::string_view value = std::string_view(lines[i]).substr(colon + 2);
                if (key == "Head") {
                    head_seen = true;
                    cp.head = text::trim_ascii(value) == "none" ? std::nullopt : std::optional(required_oid(value));
                } else if (key == "Index-Tree") {
                    index_seen = true;
                    cp.index_tree = required_oid(value);
                } else if (key == "Worktree-Tree") {
                    worktree_seen = true;
                    cp.worktree_tree = required_oid(value);
                } else if (key == "Exclude") {
                    record_exclude(value, cp.excludes, cp.large);
                }
            }
        } else if (first.starts_with("checkpoint:")) {
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::string_view line = lines[i];
                if (line.starts_with("head ")) {
                    head_seen = true;
                    const std::string_view value = text::trim_ascii(line.substr(5));
                    const bool none = value.find_first_not_of('0') == std::string_view::npos;
                    cp.head = none ? std::nullopt : std::optional(required_oid(value));
                } else if (line.starts_with("index-tree ")) {
                    index_seen = true;
                    cp.index_tree = required_oid(line.substr(11));
                } else if (line.starts_with("worktree-tree ")) {
                    worktree_seen = true;
                    cp.worktree_tree = required_oid(line.substr(14));
                } else if (line.starts_with("exclude ")) {
                    record_exclude(line.substr(8), cp.excludes, cp.large);
                }
            }
        } else {
            return std::nullopt;
        }
    } catch (const Unreadable&) {
        return std::nullopt;
    }
    if (!head_seen || !index_seen || !worktree_seen) return std::nullopt;
    return cp;
}

std::optional<Checkpoint> read_checkpoint(const std::filesystem::path& folder, std::string_view id) {
    if (!is_valid_id(id)) return std::nullopt;
    const runner::GitBudget budget;
    try {
        auto entries = lookup(runner::Git(folder, budget), {ref_for(id)}, true);
        if (!entries[0] || entries[0]->kind != "commit") return std::nullopt;
        return parse_checkpoint(entries[0]->content);
    } catch (const runner::GitError&) {
        return std::nullopt;
    }
}

CheckpointOrResult read_checkpoint_object(const runner::Git& git, std::string_view id, std::string_view ref,
                                          Object object) {
    std::optional<Checkpoint> cp;
    if (object.kind == "commit") cp = parse_checkpoint(object.content);
    if (!cp)
        return {std::nullopt,
                RestoreResult::failed(fmt::format("{} is not a checkpoint this version can read; nothing was restored", ref))};
    std::vector<std::string> names = {cp->index_tree + "^{tree}", cp->worktree_tree + "^{tree}"};
    if (cp->head) names.push_back(*cp->head + "^{commit}");
    try {
        for (const auto& entry : lookup(git, names, false)) {
            if (!entry)
                return {std::nullopt,
                        RestoreResult::failed(fmt::format(
                            "checkpoint '{}' refers to objects this repository no longer has; nothing was restored", id))};
        }
    } catch (const runner::GitError& e) {
        return {std::nullopt, RestoreResult::nothing_restored(e)};
    }
    return {std::move(cp), RestoreResult::restored()};
}

RestoreResult check_readable(const std::filesystem::path& workspace, std::string_view id) {
    const runner::GitBudget budget;
    const runner::Git git(workspace, budget);
    try {
        if (!probe(workspace, git)) return RestoreResult::not_repo();
    } catch (const runner::GitError& e) {
        return RestoreResult::nothing_restored(e);
    }
    if (!is_valid_id(id)) return RestoreResult::ref_not_found();
    const std::string ref = ref_for(id);
    std::optional<Object> object;
    try {
        object = std::move(lookup(git, {ref}, true)[0]);
    } catch (const runner::GitError& e) {
        return RestoreResult::nothing_restored(e);
    }
    if (!object) return RestoreResult::ref_not_found();
    auto read = read_checkpoint_object(git, id, ref, std::move(*object));
    if (!read.checkpoint) return read.result;
    if (!read.checkpoint->head)
        return RestoreResult::skipped(fmt::format("checkpoint '{}' was saved before the repository's first commit", id));
    return RestoreResult::restored();
}

std::optional<std::string> worktree_tree(const std::filesystem::path& workspace, std::string_view id) {
    auto cp = read_checkpoint(workspace, id);
    if (!cp) return std::nullopt;
    return cp->worktree_tree;
}

std::vector<std::string> skipped_paths(const std::filesystem::path& workspace, std::string_view id) {
    auto cp = read_checkpoint(workspace, id);
    if (!cp) return {};
    std::vector<std::string> out;
    for (const auto& path : cp->large) out.push_back(utf8::lossy(path));
    return out;
}

}  // namespace klavora::checkpointer::snapshot
