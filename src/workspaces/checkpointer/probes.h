#pragma once
// Probes of the workspace and of a checkpoint that the restore planning combines, and the
// checkpoint trees that hold content (the holders).

#include "src/workspaces/checkpointer/hash_cache.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/reading.h"
#include "src/workspaces/checkpointer/runner.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace klavora::checkpointer::snapshot {

// lstat of root/path: nullopt when missing; other errors throw RestoreStop.
std::optional<struct stat> inspect(const std::filesystem::path& root, const std::string& path);

struct ContentItem {
    std::string path;
    bool link = false;
};
// The blob id each file or link would get if stored now; nullopt where it cannot be hashed.
std::vector<std::optional<std::string>> content_oids(const runner::Git& git, const std::filesystem::path& scratch,
                                                     const std::filesystem::path& root, HashCache& cache,
                                                     const std::vector<ContentItem>& items);
// Whether the workspace file holds exactly the checkpoint's regular file at that path. Throws RestoreStop.
bool same_bytes_as_checkpoint(const runner::Git& git, const std::filesystem::path& root, HashCache& cache,
                              const std::string& tree, const std::string& path, std::uint64_t size);
bool only_empty_directories(const std::filesystem::path& dir);
// Which candidates (NUL-separated) the checkpoint's own .gitignore files ignore, NUL-terminated.
// Throws runner::GitError.
std::string checkpoint_ignored_files(const runner::Git& git, const std::filesystem::path& scratch,
                                     const std::string& tree, std::string_view candidates);

struct TreeEntry {
    bool is_dir = false;
    std::string oid;  // lower-case hex
    std::string mode;
};
using TreeEntries = std::map<std::string, TreeEntry>;
// Entries of a raw tree object; `oid_bytes` is 20 (SHA-1) or 32 (SHA-256).
TreeEntries parse_tree(std::string_view content, std::size_t oid_bytes);

// Trees read per call, one git process per batch.
class Trees {
public:
    explicit Trees(const runner::Git& git) : git_(git) {}
    void load(const std::vector<std::string>& ids);  // throws runner::GitError
    const TreeEntries& get(const std::string& id) const;

private:
    runner::Git git_;
    std::map<std::string, TreeEntries> entries_;
};

struct Holders {
    std::vector<std::string> trees;  // the restored checkpoint's worktree tree first
    PathSet large;
};
inline constexpr std::size_t kHolderLimit = 32;

// Throws RestoreStop.
Holders holders(const runner::Git& git, const std::filesystem::path& recent_file, const Checkpoint& checkpoint);
// Candidates (path, blob id) stored under the same path with the same id in one of the roots.
// Throws RestoreStop.
PathSet held_at(const runner::Git& git, const std::vector<std::string>& roots,
                std::vector<std::pair<std::string, std::string>> candidates);

}  // namespace klavora::checkpointer::snapshot
