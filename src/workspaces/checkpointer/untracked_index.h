#pragma once
// The persistent untracked index of a workspace with many untracked files: a second git index of
// them kept between checkpoint saves, so git hashes again only what changed. It is valid only
// under the configuration and attributes it was built with, which a fingerprint in its file name
// records; where content filters may apply there is no fingerprint and no persistent index.

#include "src/workspaces/checkpointer/layout.h"
#include "src/workspaces/checkpointer/runner.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace klavora::checkpointer::snapshot {

inline constexpr std::size_t kUntrackedIndexPaths = 5000;
inline constexpr std::uint64_t kUntrackedIndexBytes = 64ull << 20;
inline constexpr std::size_t kUntrackedEntryLimit = 10000;
inline constexpr std::size_t kAttributesFileLimit = 1048576;

// One attributes file: missing, present but not usable, or its bytes.
struct AttributesAbsent {};
struct AttributesUnreadable {};
using AttributesRead = std::variant<AttributesAbsent, AttributesUnreadable, std::string>;

// `stat_result` is 0 with `st` filled, or the errno of the caller's stat or lstat.
AttributesRead read_attributes(const fs::path& path, int stat_result, const struct stat& st);
// Whether the system-wide or the user's global attributes change a content attribute of the paths
// (a NUL-separated list). Throws runner::GitError.
bool system_or_global_attributes_apply(const runner::Git& git, std::string_view paths_nul);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view data);

// False when KLAVORA_CHECKPOINT_UNTRACKED_INDEX is "off".
bool untracked_index_enabled();

// 16 hexadecimal digits, or none when filters may apply or an input cannot be read.
// Throws runner::GitError when git cannot run.
std::optional<std::string> filter_fingerprint(const Layout& layout, const fs::path& workspace, const runner::Git& scratch,
                                              const std::vector<std::string>& untracked);
// Stages the untracked paths into the scratch index through the working copy of the persistent
// index; true when the working copy may become the new persistent index. Throws runner::GitError.
bool stage_through(const fs::path& working_copy, const fs::path& workspace, const runner::Git& scratch,
                   const std::vector<std::string>& untracked, std::vector<std::string>& records);
// Removes every "index-" file of the folder except `keep`. Never fails.
void remove_other_indexes(const fs::path& folder, const fs::path& keep);

}  // namespace klavora::checkpointer::snapshot
