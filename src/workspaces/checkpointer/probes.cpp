#include "src/workspaces/checkpointer/probes.h"

#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <set>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace fs = std::filesystem;

namespace {

RestoreStop git_stop(const runner::GitError& e) { return RestoreStop(RestoreResult::nothing_restored(e)); }

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("write failed");
}

}  // namespace

std::optional<struct stat> inspect(const fs::path& root, const std::string& path) {
    struct stat st {};
    const fs::path full = root / path;
    if (::lstat(full.c_str(), &st) == 0) return st;
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw RestoreStop(RestoreResult::failed(
        fmt::format("cannot check {} ({}); nothing was restored", utf8::lossy(path), std::strerror(errno))));
}

std::vector<std::optional<std::string>> content_oids(const runner::Git& git, const fs::path& scratch,
                                                     const fs::path& root, HashCache& cache,
                                                     const std::vector<ContentItem>& items) {
    std::vector<std::optional<std::string>> ids(items.size());
    std::vector<std::size_t> regular;
    std::vector<std::string> regular_paths;
    std::vector<std::size_t> links;
    std::vector<std::string> link_files;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!items[i].link) {
            regular.push_back(i);
            regular_paths.push_back(items[i].path);
            continue;
        }
        std::error_code ec;
        const fs::path target = fs::read_symlink(root / items[i].path, ec);
        if (ec) continue;
        const fs::path file = scratch / ("link-" + std::to_string(i));
        try {
            write_bytes(file, target.native());
        } catch (const std::exception&) {
            continue;
        }
        links.push_back(i);
        link_files.push_back(file.string());
    }
    if (!regular.empty()) {
        const auto answers = cache.hashes(git, root, regular_paths, true);
        for (std::size_t n = 0; n < regular.size(); ++n) ids[regular[n]] = answers[n];
    }
    if (!links.empty()) {
        // A link's blob is its target's bytes, exactly.
        const auto answers = hash_regular_files(git, "/", link_files, false);
        for (std::size_t n = 0; n < links.size(); ++n) ids[links[n]] = answers[n];
    }
    return ids;
}

TreeEntries parse_tree(std::string_view content, std::size_t oid_bytes) {
    TreeEntries entries;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const auto space = content.find(' ', pos);
        if (space == std::string_view::npos) break;
        const auto nul = content.find('\0', space + 1);
        if (nul == std::string_view::npos || content.size() - (nul + 1) < oid_bytes) break;
        TreeEntry entry;
        entry.mode = std::string(content.substr(pos, space - pos));
        entry.is_dir = entry.mode == "40000";
        entry.oid = text::hex(content.substr(nul + 1, oid_bytes));
        entries[std::string(content.substr(space + 1, nul - space - 1))] = std::move(entry);
        pos = nul + 1 + oid_bytes;
    }
    return entries;
}

bool same_bytes_as_checkpoint(const runner::Git& git, const fs::path& root, HashCache& cache, const std::string& tree,
                              const std::string& path, std::uint64_t size) {
    try {
        const auto components = split_on(path, '/');
        std::string current = tree;
        TreeEntry last;
        for (std::size_t i = 0; i < components.size(); ++i) {
            const auto object = lookup(git, {current}, true)[0];
            if (!object || object->kind != "tree") return false;
            const auto entries = parse_tree(object->content, current.size() / 2);
            const auto found = entries.find(components[i]);
            if (found == entries.end()) return false;
            if (i + 1 < components.size()) {
                if (found->second.mode != "40000") return false;
                current = found->second.oid;
            } else {
                last = found->second;
            }
        }
        if (last.mode != "100644" && last.mode != "100755") return false;
        const auto blob = lookup(git, {last.oid}, false)[0];
        if (!blob || blob->size != size) return false;
        const auto id = cache.hashes(git, root, {path}, false)[0];
        return id && *id == last.oid;
    } catch (const runner::GitError& e) {
        throw git_stop(e);
    }
}

bool only_empty_directories(const fs::path& dir) {
    struct stat st {};
    if (::lstat((dir / ".git").c_str(), &st) == 0) return false;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return false;
        const auto status = it->symlink_status(ec);
        if (ec || !fs::is_directory(status) || !only_empty_directories(it->path())) return false;
    }
    return !ec;
}

std::string checkpoint_ignored_files(const runner::Git& git, const fs::path& scratch, const std::string& tree,
                                     std::string_view candidates) {
    if (split_nul(candidates).empty()) return {};
    const runner::Git index = git.with_index(scratch / "ignore-index");
    index.output({"read-tree", tree});
    const std::string ignore_files = index.output({"ls-files", "-z", "--", ":(glob)**/.gitignore"});
    if (split_nul(ignore_files).empty()) return {};
    const fs::path worktree = scratch / "ignore-worktree";
    index.output_with_stdin({"checkout-index", "--prefix=" + worktree.string() + "/", "-z", "--stdin"}, ignore_files);
    std::string input;
    for (const auto& path : split_nul(candidates)) {
        input += "./" + path;
        input += '\0';
    }
    const std::vector<std::string> args = {"check-ignore", "--no-index", "-z", "--stdin"};
    const runner::GitOutput out = index.env("GIT_WORK_TREE", worktree.string()).run(args, std::move(input));
    if (out.status != 0 && out.code() != 1) throw runner::GitError::failed("check-ignore", utf8::lossy(out.err), out.code());
    std::string ignored;
    for (auto& piece : split_nul(out.out)) {
        if (piece.size() > 1 && piece.starts_with("./")) piece.erase(0, 2);
        ignored += piece;
        ignored += '\0';
    }
    return ignored;
}

void Trees::load(const std::vector<std::string>& ids) {
    std::vector<std::string> wanted;
    std::set<std::string> seen;
    for (const auto& id : ids)
        if (!entries_.count(id) && seen.insert(id).second) wanted.push_back(id);
    if (wanted.empty()) return;
    const auto objects = lookup(git_, wanted, true);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto& object = objects[i];
        entries_[wanted[i]] = object && object->kind == "tree" ? parse_tree(object->content, wanted[i].size() / 2)
                                                                 : TreeEntries{};
    }
}

const TreeEntries& Trees::get(const std::string& id) const {
    static const TreeEntries kNone;
    const auto found = entries_.find(id);
    return found == entries_.end() ? kNone : found->second;
}

Holders holders(const runner::Git& git, const fs::path& recent_file, const Checkpoint& checkpoint) {
    try {
        std::string listed = git.output(
            {"for-each-ref", "--sort=-committerdate", "--format=%(objectname)", "refs/klavora-checkpoints/"});
        if (listed.ends_with('\n')) listed.pop_back();
        const std::vector<std::string> refs = listed.empty() ? std::vector<std::string>{} : ids_of_lines(split_on(listed, '\n'));
        const std::set<std::string> ref_set(refs.begin(), refs.end());
        std::string recent_text;
        if (std::ifstream in(recent_file, std::ios::binary); in) recent_text.assign(std::istreambuf_iterator<char>(in), {});
        const auto candidates = holders_limited(oids_last_first(recent_text), ref_set, refs, kHolderLimit);

        Holders result;
        result.trees.push_back(checkpoint.worktree_tree);
        result.large.insert(checkpoint.large.begin(), checkpoint.large.end());
        if (candidates.empty()) return result;
        for (const auto& object : lookup(git, candidates, true)) {
            if (!object || object->kind != "commit") continue;
            const auto other = parse_checkpoint(object->content);
            if (!other) continue;
            if (std::find(result.trees.begin(), result.trees.end(), other->worktree_tree) == result.trees.end())
                result.trees.push_back(other->worktree_tree);
            result.large.insert(other->large.begin(), other->large.end());
        }
        return result;
    } catch (const runner::GitError& e) {
        throw git_stop(e);
    }
}

PathSet held_at(const runner::Git& git, const std::vector<std::string>& roots,
                std::vector<std::pair<std::string, std::string>> candidates) {
    PathSet held;
    if (candidates.empty()) return held;
    std::map<std::size_t, std::set<std::string>> by_depth;
    for (const auto& [path, oid] : candidates) {
        std::size_t depth = 0;
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            by_depth[++depth].insert(path.substr(0, slash));
    }
    std::map<std::string, std::vector<std::string>> dirs;
    auto& root_ids = dirs[""];
    for (const auto& id : roots)
        if (std::find(root_ids.begin(), root_ids.end(), id) == root_ids.end()) root_ids.push_back(id);

    const auto ids_of = [&](const std::string& folder) -> const std::vector<std::string>& {
        static const std::vector<std::string> kNone;
        const auto found = dirs.find(folder);
        return found == dirs.end() ? kNone : found->second;
    };
    const auto name_of = [](const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    Trees trees(git);
    try {
        for (const auto& [depth, folders] : by_depth) {
            std::vector<std::string> parents;
            for (const auto& folder : folders) {
                const auto& ids = ids_of(parent_of(folder));
                parents.insert(parents.end(), ids.begin(), ids.end());
            }
            trees.load(parents);
            for (const auto& folder : folders) {
                std::vector<std::string> found;
                for (const auto& id : ids_of(parent_of(folder))) {
                    const auto& entries = trees.get(id);
                    const auto entry = entries.find(name_of(folder));
                    if (entry != entries.end() && entry->second.is_dir &&
                        std::find(found.begin(), found.end(), entry->second.oid) == found.end())
                        found.push_back(entry->second.oid);
                }
                dirs[folder] = std::move(found);
            }
        }
        std::vector<std::string> parents;
        for (const auto& [path, oid] : candidates) {
            const auto& ids = ids_of(parent_of(path));
            parents.insert(parents.end(), ids.begin(), ids.end());
        }
        trees.load(parents);
    } catch (const runner::GitError& e) {
        throw git_stop(e);
    }
    for (const auto& [path, oid] : candidates) {
        for (const auto& id : ids_of(parent_of(path))) {
            const auto& entries = trees.get(id);
            const auto entry = entries.find(name_of(path));
            if (entry == entries.end() || entry->second.is_dir) continue;
            if (entry->second.oid == oid) {
                held.insert(path);
                break;
            }
        }
    }
    return held;
}

}  // namespace klavora::checkpointer::snapshot
