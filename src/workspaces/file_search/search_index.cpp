#include "src/workspaces/file_search/search_index.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/file_search/ignore_rules.h"

#include <fmt/format.h>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace klavora::file_search {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::file_search";

struct Collected {
    std::uint16_t depth;
    IndexEntry entry;
};

struct Walk {
    const std::string& root;  // as given
    std::vector<Collected>& out;
    bool capped = false;
    // Names never listed nor entered.
    std::vector<std::string_view> pruned;
};

bool ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Path text: most names are ASCII and need no checking character by character.
std::string text_of(std::string_view bytes) { return ascii(bytes) ? std::string(bytes) : utf8::lossy(bytes); }

std::string lower_key(const std::string& rel) {
    if (!ascii(rel)) return utf8::lower(rel);
    std::string out(rel.size(), '\0');
    utf8::lower_ascii(rel.data(), out.data(), rel.size());
    return out;
}

std::string join_root(const std::string& root, const std::string& rel) {
    if (root.empty() || root.back() == '/') return root + rel;
    return root + "/" + rel;
}

bool is_dir_at(int dir_fd, const char* name, unsigned char type) {
    if (type == DT_DIR) return true;
    if (type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Depth-first; folders a rule ignores are not entered. Stops at the cap.
void walk_dir(Walk& w, IgnoreStack& rules, const std::string& dir_abs, const std::string& dir_rel,
              const std::string& rel_prefix, std::uint16_t depth) {
    DIR* dir = ::opendir(dir_abs.c_str());
    if (!dir) return;
    struct Child {
        std::string name;
        bool is_dir;
    };
    std::vector<Child> children;
    while (auto* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        if (std::find(w.pruned.begin(), w.pruned.end(), name) != w.pruned.end()) continue;
        children.push_back({std::string(name), is_dir_at(::dirfd(dir), e->d_name, e->d_type)});
    }
    ::closedir(dir);
    for (auto& child : children) {
        if (w.capped) return;
        const std::string rel = dir_rel.empty() ? child.name : dir_rel + "/" + child.name;
        if (rules.ignored(rel, child.is_dir)) continue;
        const std::string index_rel = rel_prefix + rel;
        w.out.push_back({depth, IndexEntry{text_of(child.name), text_of(index_rel), text_of(join_root(w.root, index_rel)),
                                           child.is_dir}});
        if (w.out.size() >= kMaxEntries) {
            w.capped = true;
            return;
        }
        if (child.is_dir) {
            const std::string child_abs = dir_abs + "/" + child.name;
            bool pushed = rules.enter(child_abs, rel);
            walk_dir(w, rules, child_abs, rel, rel_prefix, static_cast<std::uint16_t>(depth + 1));
            if (pushed) rules.levels.pop_back();
        }
    }
}

// Entries under media/ that the first pass left out (ignored by git rules, say).
void append_missing_media_entries(const std::string& root, std::vector<Collected>& out) {
    std::set<std::string> seen;
    for (const auto& c : out) seen.insert(c.entry.rel_path);
    std::vector<Collected> media;
    const std::string media_abs = join_root(root, "media");
    IgnoreStack rules = ignore_stack_for(media_abs, false);
    rules.enter(media_abs, "");
    Walk w{root, media, false, {".git", "node_modules", ".DS_Store"}};
    media.push_back({1, IndexEntry{"media", "media", utf8::lossy(media_abs), true}});
    walk_dir(w, rules, media_abs, "", "media/", 2);
    for (auto& c : media) {
        if (!seen.insert(c.entry.rel_path).second) continue;
        out.push_back(std::move(c));
        if (out.size() >= kMaxEntries) {
            logging::warn(kLogTarget, fmt::format("file index for {} capped at {} entries (in media/)", root, kMaxEntries));
            return;
        }
    }
}

stdfs::path cache_key(const std::string& root) {
    std::string key = root;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return stdfs::path(key);
}

}  // namespace

IndexList build_index(const std::string& root) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw AppError::other(fmt::format("fuzzy_search_files: not a directory: {}", root));
    std::vector<Collected> collected;
    collected.reserve(4096);
    IgnoreStack rules = ignore_stack_for(root, true);
    rules.enter(root, "");
    Walk w{root, collected, false, {".git", "node_modules"}};
    walk_dir(w, rules, root, "", "", 1);
    if (w.capped) {
        logging::warn(kLogTarget, fmt::format("file index for {} capped at {} entries", root, kMaxEntries));
    } else {
        struct stat media {};
        const auto media_path = join_root(root, "media");
        if (::stat(media_path.c_str(), &media) == 0 && S_ISDIR(media.st_mode)) append_missing_media_entries(root, collected);
    }
    // Sorted by (depth, lower-cased relative path), each key made once; ties keep the walk order.
    std::vector<std::string> keys;
    keys.reserve(collected.size());
    for (const auto& c : collected) keys.push_back(lower_key(c.entry.rel_path));
    std::vector<std::uint32_t> order(collected.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (order.size() >= 2)
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (collected[a].depth != collected[b].depth) return collected[a].depth < collected[b].depth;
            return keys[a] < keys[b];
        });
    auto list = std::make_shared<std::vector<IndexEntry>>();
    list->reserve(collected.size());
    for (auto i : order) list->push_back(std::move(collected[i].entry));
    return list;
}

SearchIndex::SearchIndex()
    : cache_(std::make_shared<Cache>()), generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

IndexList SearchIndex::get_or_build(const std::string& root) const {
    const auto key = cache_key(root);
    auto fresh = [](auto stored) {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stored) < kCacheLifetime;
    };
    {
        std::lock_guard lock(cache_->mutex);
        if (auto it = cache_->entries.find(key); it != cache_->entries.end() && fresh(it->second.first))
            return it->second.second;
    }
    const auto before = generation_->load();
    auto list = build_index(root);
    if (generation_->load() != before) return list;
    std::lock_guard lock(cache_->mutex);
    std::erase_if(cache_->entries, [&](const auto& e) { return !fresh(e.second.first); });
    cache_->entries[key] = {std::chrono::steady_clock::now(), list};
    return list;
}

void SearchIndex::invalidate(const std::string& root) const {
    ++*generation_;
    std::lock_guard lock(cache_->mutex);
    cache_->entries.erase(cache_key(root));
}

}  // namespace klavora::file_search
