#include "src/workspaces/checkpointer/keep_plan.h"

#include "src/workspaces/checkpointer/save.h"

#include <algorithm>
#include <dirent.h>
#include <set>

namespace klavora::checkpointer::snapshot {

namespace fs = std::filesystem;

namespace {

bool is_large(const struct stat& st) {
    return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kLargeFileLimit;
}

std::string last_component(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void append_once(std::vector<std::string>& list, PathSet& seen, const std::string& path) {
    if (seen.insert(path).second) list.push_back(path);
}

struct Item {
    std::string path;
    Fate fate;
    bool link;
};

// Step 1: untracked files by fate; large and AppleDouble files are decided here, the rest returned.
std::vector<Item> sort_untracked(const fs::path& root, const runner::Git& git, const std::string& tree,
                                 const Holders& holders, HashCache& cache, const KeepInputs& inputs, Keep& keep) {
    std::vector<Item> items;
    const std::pair<const std::vector<std::string>*, Fate> groups[] = {
        {&inputs.replaced, Fate::Replaced}, {&inputs.blocking, Fate::Blocking}, {&inputs.removed, Fate::Removed}};
    for (const auto& [list, fate] : groups) {
        for (const auto& path : *list) {
            const auto st = inspect(root, path);
            if (!st || S_ISDIR(st->st_mode)) continue;
            if (last_component(path).starts_with("._")) {
                auto& volumes = cache.volumes();
                const auto device = static_cast<std::uint64_t>(st->st_dev);
                auto found = volumes.find(device);
                if (found == volumes.end()) found = volumes.emplace(device, volume_kind(root / path)).first;
                if (found->second == Volume::Other) {
                    // Such volumes keep extended attributes in "._" files; they belong to their neighbours.
                    keep.leave.insert(path);
                    continue;
                }
            }
            if (is_large(*st)) {
                if (fate == Fate::Replaced) {
                    if (same_bytes_as_checkpoint(git, root, cache, tree, path, static_cast<std::uint64_t>(st->st_size)))
                        keep.same_large.insert(path);
                    else
                        keep.keep.push_back(path);
                } else if (fate == Fate::Blocking) {
                    keep.keep.push_back(path);
                } else if (holders.large.count(path)) {
                    keep.leave.insert(path);
                } else {
                    keep.keep_if_movable.push_back(path);
                }
                continue;
            }
            items.push_back({path, fate, S_ISLNK(st->st_mode)});
        }
    }
    return items;
}

// Step 2: whether a holder stores the items' content at their paths.
void held_by_a_checkpoint(const fs::path& root, const runner::Git& git, const fs::path& scratch,
                          const Holders& holders, HashCache& cache, const std::vector<Item>& items, Keep& keep) {
    std::vector<ContentItem> content;
    for (const auto& item : items) content.push_back({item.path, item.link});
    const auto ids = content_oids(git, scratch, root, cache, content);
    std::vector<std::pair<std::string, std::string>> candidates;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (ids[i]) candidates.emplace_back(items[i].path, *ids[i]);
    const PathSet held = held_at(git, holders.trees, std::move(candidates));
    for (const auto& item : items) {
        const bool is_held = held.count(item.path) > 0;
        switch (item.fate) {
        case Fate::Blocking: (is_held ? keep.held_blocking : keep.keep).push_back(item.path); break;
        case Fate::Replaced:
            if (!is_held) keep.keep.push_back(item.path);
            break;
        case Fate::Removed:
            if (is_held) break;
            if (holders.large.count(item.path)) keep.leave.insert(item.path);
            else keep.keep_if_movable.push_back(item.path);
            break;
        }
    }
}

// Step 3: tracked files whose current content would be lost by the reset.
std::vector<std::string> unheld_tracked_edits(const fs::path& root, const runner::Git& git, const fs::path& scratch,
                                              const std::string& tree, const Holders& holders, HashCache& cache,
                                              const KeepInputs& inputs) {
    const runner::Git& sg = *inputs.scratch_git;
    PathSet staged;
    std::vector<std::string> candidates;
    std::map<std::string, std::optional<std::string>> checkpoint_side;
    try {
        const std::string unstaged = sg.output({"diff-files", "--name-only", "-z", "--ignore-submodules=all"});
        if (inputs.head) {
            staged = split_nul_set(sg.output({"diff-index", "--cached", "--no-renames", "--name-only", "-z",
                                              "--ignore-submodules=all", *inputs.head}));
        } else {
            for (const auto& [path, oid] : inputs.index) staged.insert(path);
        }
        candidates = new_paths_only(unstaged, staged);
        if (candidates.empty()) return {};
        const auto raw = split_nul(sg.output({"diff-index", "--cached", "--no-renames", "-z", "--raw", tree}));
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            const auto fields = split_on(raw[i], ' ');
            const bool absent = fields.size() < 5 || fields[4].starts_with('A');
            checkpoint_side[raw[i + 1]] = fields.size() < 3 || absent ? std::nullopt : std::optional(fields[2]);
        }
    } catch (const runner::GitError& e) {
        throw RestoreStop(RestoreResult::nothing_restored(e));
    }

    std::vector<ContentItem> files;
    for (const auto& path : candidates) {
        const auto st = inspect(root, path);
        if (st && (S_ISREG(st->st_mode) || S_ISLNK(st->st_mode))) files.push_back({path, S_ISLNK(st->st_mode)});
    }
    const auto ids = content_oids(git, scratch, root, cache, files);
    std::vector<std::string> unheld;
    std::vector<std::pair<std::string, std::string>> to_test;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i].path;
        if (!ids[i]) {
            unheld.push_back(path);
            continue;
        }
        const auto in_index = inputs.index.find(path);
        const std::optional<std::string> index_id =
            in_index == inputs.index.end() ? std::nullopt : std::optional(in_index->second);
        const auto side = checkpoint_side.find(path);
        const std::optional<std::string> checkpoint_id = side == checkpoint_side.end() ? index_id : side->second;
        if (index_id && *index_id == *ids[i] && !staged.count(path)) continue;
        if (checkpoint_id && *checkpoint_id == *ids[i]) continue;
        to_test.emplace_back(path, *ids[i]);
    }
    const PathSet held = held_at(git, holders.trees, to_test);
    for (const auto& path : pairs_not_in(to_test, held)) unheld.push_back(path);
    return unheld;
}

// The entry of `dir` whose inode is `inode`; the given name when none matches.
std::string name_on_disk(const fs::path& dir, const std::string& name, ino_t inode) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (const dirent* entry = ::readdir(d)) {
        if (entry->d_ino == inode) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

bool under_kept_root(const std::string& path) {
    const auto parts = split_on(path, '/');
    return parts.size() >= 2 && parts[0] == ".context" && parts[1] == "restore-kept";
}

}  // namespace

std::vector<std::string> large_files_in_the_way(const fs::path& root, const runner::Git& git, HashCache& cache,
                                                const std::string& worktree_tree, const KeepInputs& inputs) {
    std::vector<std::string> result;
    std::map<std::string, bool> nested_repo;
    for (const auto& path : inputs.new_paths) {
        const auto components = split_on(path, '/');
        std::string prefix;
        for (std::size_t k = 0; k < components.size(); ++k) {
            prefix += (k ? "/" : "") + components[k];
            struct stat st {};
            if (::lstat((root / prefix).c_str(), &st) != 0) break;
            const bool whole = k + 1 == components.size();
            if (S_ISDIR(st.st_mode)) {
                auto memo = nested_repo.find(prefix);
                if (memo == nested_repo.end()) {
                    struct stat git_st {};
                    memo = nested_repo.emplace(prefix, ::lstat((root / prefix / ".git").c_str(), &git_st) == 0).first;
                }
                if (whole || memo->second) break;
                continue;
            }
            if (is_large(st)) {
                std::string on_disk;
                std::string walked;
                for (std::size_t j = 0; j <= k; ++j) {
                    walked += (j ? "/" : "") + components[j];
                    struct stat part {};
                    const std::string name = ::lstat((root / walked).c_str(), &part) == 0
                                                 ? name_on_disk(root / on_disk, components[j], part.st_ino)
                                                 : components[j];
                    on_disk += (j ? "/" : "") + name;
                }
                const bool skip = inputs.untracked.count(on_disk) || inputs.index.count(on_disk) ||
                                  under_kept_root(on_disk) ||
                                  std::find(result.begin(), result.end(), on_disk) != result.end();
                if (!skip && !(whole && same_bytes_as_checkpoint(git, root, cache, worktree_tree, path,
                                                                 static_cast<std::uint64_t>(st.st_size))))
                    result.push_back(on_disk);
            }
            break;
        }
    }
    return result;
}

Keep plan_keep(const fs::path& root, const runner::Git& git, const fs::path& scratch, const std::string& worktree_tree,
               const Holders& holders, HashCache& cache, const KeepInputs& inputs) {
    Keep keep;
    const auto items = sort_untracked(root, git, worktree_tree, holders, cache, inputs, keep);
    held_by_a_checkpoint(root, git, scratch, holders, cache, items, keep);
    const auto edits = unheld_tracked_edits(root, git, scratch, worktree_tree, holders, cache, inputs);
    const auto large = large_files_in_the_way(root, git, cache, worktree_tree, inputs);
    PathSet seen(keep.keep.begin(), keep.keep.end());
    for (const auto& path : edits) append_once(keep.keep, seen, path);
    for (const auto& path : large) append_once(keep.keep, seen, path);
    return keep;
}

}  // namespace klavora::checkpointer::snapshot
