#pragma once
// Registers "fuzzy_search_files" and "find_workspace_files" on the managed SearchIndex.

#include "src/host/dispatch/command.h"
#include "src/host/dispatch/decode.h"
#include "src/workspaces/file_search/fuzzy.h"
#include "src/workspaces/workspace_folders/workspace_folders.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::file_search {

inline constexpr std::size_t kMaxNames = 256;
inline constexpr std::size_t kDefaultLimit = 50;

struct FuzzySearchArgs {
    std::string root;
    std::string query;
    std::optional<std::uint64_t> limit;
    std::optional<bool> include_dirs;
};

// The body of "fuzzy_search_files": an empty query lists the first entries in index order.
std::vector<FileHit> fuzzy_search_files(const SearchIndex& index, const FuzzySearchArgs& args);

// Roots must be known folders or lie inside one; an empty check lets the database's projects decide.
void add_commands(dispatch::CommandTable& table, workspace_folders::FolderCheck known = {});

}  // namespace klavora::file_search

KLAVORA_DECODE_RECORD(klavora::file_search::FuzzySearchArgs);
