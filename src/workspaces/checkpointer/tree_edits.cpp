#include "src/workspaces/checkpointer/tree_edits.h"

#include "src/workspaces/checkpointer/probes.h"
#include "src/workspaces/checkpointer/record.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace fs = std::filesystem;

namespace {

using Identity = std::pair<dev_t, ino_t>;

std::optional<struct stat> lstat_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::size_t component_count(const std::string& path) { return split_on(path, '/').size(); }

}  // namespace

std::optional<std::string_view> script_sanitize(std::string_view rule) {
    while (rule.starts_with('/')) rule.remove_prefix(1);
    if (rule.empty()) return std::nullopt;
    while (rule.size() >= 2 && rule.starts_with("./")) {
        rule.remove_prefix(2);
    }
    if (rule.empty()) return std::nullopt;
    if (rule == ".." || rule.starts_with("../") || rule.find("/../") != std::string_view::npos || rule.ends_with("/.."))
        return std::nullopt;
    if (rule.starts_with('!') || rule.starts_with(':')) return std::nullopt;
    return rule;
}

std::pair<std::vector<std::string>, std::vector<std::string>> split_blocking(const fs::path& root,
                                                                             const std::vector<std::string>& untracked,
                                                                             const std::vector<std::string>& new_paths) {
    if (untracked.empty() || new_paths.empty()) return {{}, untracked};
    std::set<Identity> in_the_way;
    std::set<Identity> folder_in_place;
    PathSet known_folders;
    for (const auto& path : new_paths) {
        const auto parts = split_on(path, '/');
        std::string prefix;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            prefix += (k ? "/" : "") + parts[k];
            const bool whole = k + 1 == parts.size();
            if (!whole && known_folders.count(prefix)) continue;
            const auto st = lstat_of(root / prefix);
            if (!st) break;
            if (!S_ISDIR(st->st_mode)) {
                in_the_way.insert({st->st_dev, st->st_ino});
                break;
            }
            if (whole) folder_in_place.insert({st->st_dev, st->st_ino});
            else known_folders.insert(prefix);
        }
    }
    if (in_the_way.empty() && folder_in_place.empty()) return {{}, untracked};
    std::vector<std::string> blocking;
    std::vector<std::string> others;
    for (const auto& path : untracked) {
        bool blocks = false;
        if (const auto st = lstat_of(root / path); st && in_the_way.count({st->st_dev, st->st_ino})) blocks = true;
        for (std::string parent = parent_of(path); !blocks && !parent.empty(); parent = parent_of(parent)) {
            if (const auto st = lstat_of(root / parent); st && folder_in_place.count({st->st_dev, st->st_ino}))
                blocks = true;
        }
        (blocks ? blocking : others).push_back(path);
    }
    return {blocking, others};
}

std::vector<std::string> occupied_paths(const fs::path& root, const std::vector<std::string>& new_paths,
                                        const PathSet& free) {
    std::vector<std::string> occupied;
    PathSet known_folders;
    for (const auto& path : new_paths) {
        const auto parts = split_on(path, '/');
        std::string prefix;
        bool taken = false;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            prefix += (k ? "/" : "") + parts[k];
            const bool whole = k + 1 == parts.size();
            if (!whole && known_folders.count(prefix)) continue;
            struct stat st {};
            if (::lstat((root / prefix).c_str(), &st) != 0) {
                taken = errno != ENOENT && errno != ENOTDIR;
                break;
            }
            if (!whole) {
                if (!S_ISDIR(st.st_mode)) {
                    taken = true;
                    break;
                }
                known_folders.insert(prefix);
                continue;
            }
            if (S_ISDIR(st.st_mode)) taken = !(only_empty_directories(root / prefix) && remove_empty_tree(root / prefix));
            else taken = !free.count(path);
        }
        if (taken) occupied.push_back(path);
    }
    return occupied;
}

void remove_files(const fs::path& root, const std::vector<std::string>& paths) {
    std::vector<std::string> parents;
    for (const auto& path : paths) {
        const auto st = lstat_of(root / path);
        if (!st || S_ISDIR(st->st_mode)) continue;
        if (::unlink((root / path).c_str()) == 0) {
            const std::string parent = parent_of(path);
            if (!parent.empty()) parents.push_back(parent);
        }
    }
    std::stable_sort(parents.begin(), parents.end(),
                     [](const std::string& a, const std::string& b) { return component_count(a) > component_count(b); });
    for (auto folder : parents) {
        while (!folder.empty() && ::rmdir((root / folder).c_str()) == 0) folder = parent_of(folder);
    }
}

bool remove_empty_tree(const fs::path& dir) {
    const auto st = lstat_of(dir);
    if (!st || !S_ISDIR(st->st_mode)) return false;
    if (lstat_of(dir / ".git")) return false;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return false;
    bool empty = true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto status = it->symlink_status(ec);
        if (ec || !fs::is_directory(status) || !remove_empty_tree(it->path())) empty = false;
    }
    return empty && ::rmdir(dir.c_str()) == 0;
}

std::string tree_without(const runner::Git& git, const fs::path& index, const std::string& tree,
                         const std::vector<std::string>& paths) {
    const runner::Git bound = git.with_index(index);
    bound.output({"read-tree", tree});
    bound.output_with_stdin({"update-index", "--force-remove", "-z", "--stdin"}, join_nul(paths));
    return write_tree(bound);
}

void read_tree_update(const runner::Git& git, const std::string& tree) {
    git.config("submodule.recurse=false").output({"read-tree", "--reset", "-u", tree});
}

}  // namespace klavora::checkpointer::snapshot
