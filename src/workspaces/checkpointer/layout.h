#pragma once
// Where git keeps a workspace's files, which git operation or restore is under way, and the
// per-run scratch folders of the checkpoint code.

#include "src/workspaces/checkpointer/runner.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace klavora::checkpointer::snapshot {

namespace fs = std::filesystem;

enum class OperationKind { Rebase = 0, Merge = 1, CherryPick = 2, Revert = 3 };
std::string_view operation_word(OperationKind kind);

struct OperationMarkers {
    // rebase-merge, rebase-apply, MERGE_HEAD, CHERRY_PICK_HEAD, REVERT_HEAD
    std::array<fs::path, 5> paths;

    static std::optional<OperationMarkers> from_lines(const fs::path& workspace, const std::vector<std::string>& lines);
    std::optional<OperationKind> in_progress() const;
};

struct Layout {
    fs::path index;
    fs::path tmp;
    fs::path restores;
    fs::path recent;
    fs::path untracked;
    fs::path attributes;
    OperationMarkers markers;
    std::optional<std::string> outside;  // set when the work-tree root is not the workspace
};

// nullopt when the workspace is not inside a git work tree. Throws runner::GitError.
std::optional<Layout> probe(const fs::path& workspace, const runner::Git& git);
fs::path git_path(const fs::path& workspace, std::string_view text);
// Whether both paths name the same folder once links are resolved (unchanged when that fails).
bool same_folder(const fs::path& a, const fs::path& b);

// The start time of a live process as "seconds.micros" since the epoch; nullopt when it is gone.
std::optional<std::string> identity_token(pid_t pid);
// Whether any restore marker in `folder` is live. Throws std::filesystem::filesystem_error.
bool live_entries(const fs::path& folder, const std::optional<std::string>& skip, bool prune);

// A folder owned by one run; removed with its content when dropped.
class Scratch {
public:
    // Creates the root, clears its stale entries and makes a new "kl-<pid>-<ns>-<n>" folder.
    // Throws std::filesystem::filesystem_error.
    static Scratch create(const fs::path& root);
    Scratch(Scratch&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    Scratch& operator=(Scratch&&) = delete;
    Scratch(const Scratch&) = delete;
    ~Scratch();
    const fs::path& path() const { return path_; }

private:
    explicit Scratch(fs::path path) : path_(std::move(path)) {}
    fs::path path_;
};

// Creates folder/name (0755); false when a folder of that name already exists. Throws std::system_error.
bool make_dir(const fs::path& folder, std::string_view name);
bool readable(const fs::path& path);
bool same_file(const fs::path& a, const fs::path& b);

// Local: a local file system whose file identity and times can be trusted (ext4, xfs, btrfs, tmpfs);
// Hfs: an Apple volume; Other: network and user-space file systems, whose metadata is not trusted.
enum class Volume { Local = 0, Hfs = 1, Other = 2 };
Volume volume_kind(const fs::path& path);

// Decimal process id with an optional leading '+', fitting in 32 bits.
std::optional<long long> parse_pid(std::string_view text);

}  // namespace klavora::checkpointer::snapshot
