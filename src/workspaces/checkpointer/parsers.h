#pragma once

#include "src/base/text/text.h"
// Pure routines that split, parse, filter and combine git output for the checkpoint store.
// Paths are byte strings; sets and maps compare them byte for byte.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::checkpointer::snapshot {

using PathSet = std::set<std::string>;

// Pieces between NUL bytes, empty pieces left out.
std::vector<std::string> split_nul(std::string_view bytes);
PathSet split_nul_set(std::string_view bytes);
// Each path followed by a NUL byte (git's -z input).
std::string join_nul(const std::vector<std::string>& paths);
// Pieces between line feeds; an empty piece after a final line feed remains.
std::vector<std::string> output_lines(std::string_view bytes);
// Pieces between `sep` bytes, empty pieces kept (words of a raw diff line, path components).
std::vector<std::string> split_on(std::string_view bytes, char sep);

// 40 or 64 hex digits after trimming, returned in lower case.
std::optional<std::string> parse_oid(std::string_view text);
// Valid ids of the text's lines, from the last line to the first (a CR before LF is dropped).
std::vector<std::string> oids_last_first(std::string_view text);
// Valid ids of the text's lines in order, leaving out `id`.
std::vector<std::string> recent_ids_without(std::string_view text, std::string_view id);
// Each line decoded lossily and parsed as an id; the valid ones in order.
std::vector<std::string> ids_of_lines(const std::vector<std::string>& lines);
// The bytes that consecutive hex pairs encode; nullopt for an odd length or a bad pair.
std::optional<std::string> parse_hex(std::string_view text);

// NUL-separated paths, then the set's paths, each the first time it occurs.
std::vector<std::string> new_paths_only(std::string_view nul_paths, const PathSet& more);
// The paths of pairs whose path is not in `set`, in order.
std::vector<std::string> pairs_not_in(const std::vector<std::pair<std::string, std::string>>& pairs,
                                      const PathSet& set);
// NUL-separated paths not in `set`, in order.
std::vector<std::string> paths_not_in(std::string_view nul_paths, const PathSet& set);
// Paths in neither set, in order.
std::vector<std::string> paths_in_neither(const std::vector<std::string>& paths, const PathSet& a, const PathSet& b);
// One "--exclude=" argument per rule; a rule beginning with '#' gets a backslash before it.
std::vector<std::string> exclude_arguments(const std::vector<std::string>& rules);
// (path, text) for every position whose text is present.
std::vector<std::pair<std::string, std::string>> answered_paths(const std::vector<std::pair<std::string, bool>>& items,
                                                                const std::vector<std::optional<std::string>>& texts);
// Texts of `first` that are in `set`, then all of `second`, each once, at most `limit`.
std::vector<std::string> holders_limited(const std::vector<std::string>& first, const std::set<std::string>& set,
                                         const std::vector<std::string>& second, std::size_t limit);
// The bytes before the last '/', or empty for a top-level path.
std::string parent_of(std::string_view path);
// The lists mapped to each path's parent folder, joined, in the paths' order.
std::vector<std::string> held_at_parents(const std::vector<std::string>& paths,
                                         const std::map<std::string, std::vector<std::string>>& by_folder);

}  // namespace klavora::checkpointer::snapshot
