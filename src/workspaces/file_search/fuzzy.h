#pragma once
// Fuzzy matching of workspace paths: query terms matched against relative paths with bonuses for
// segment starts ("/" and the start of the path), word boundaries and runs of consecutive letters,
// smart case and smart accents, and the ranking and name lookup built on it.

#include "src/workspaces/file_search/search_index.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::file_search {

struct FileHit {
    std::string name, rel_path, abs_path;
    bool is_dir = false;
    std::uint32_t score = 0;
    std::vector<std::uint32_t> match_indices;  // positions in rel_path, counted in grapheme clusters
};
// {"name", "relPath", "absPath", "isDir", "score", "matchIndices"}
void to_json(nlohmann::ordered_json& j, const FileHit& hit);

// A parsed query: white-space separated terms, each fuzzy, or 'substring, ^prefix, suffix$,
// ^exact$, or !excluded (with the same forms after "!").
class Pattern {
public:
    explicit Pattern(std::string_view query);
    bool empty() const { return terms_.empty(); }
    // The summed score of all terms, or none when a term fails. Positions only when asked for.
    std::optional<std::uint32_t> match(std::string_view text, std::vector<std::uint32_t>* positions = nullptr) const;

    struct Term {
        enum class Kind { Fuzzy, Substring, Prefix, Postfix, Exact } kind = Kind::Fuzzy;
        bool negated = false;
        bool case_sensitive = false;
        bool accent_sensitive = false;
        std::u32string chars;
    };

private:
    std::vector<Term> terms_;
};

FileHit to_hit(const IndexEntry& entry, std::uint32_t score, std::vector<std::uint32_t> positions);
// Best first: score, then shorter relative path (bytes), then name bytes; ties keep index order.
std::vector<FileHit> rank(const std::vector<IndexEntry>& entries, std::string_view query, bool include_dirs,
                          std::size_t limit);
// For each name: the absolute path of the one file whose relative path is the name or ends with
// "/" + name, or none.
std::vector<std::optional<std::string>> unique_files(const std::vector<IndexEntry>& entries,
                                                     const std::vector<std::string>& names);

}  // namespace klavora::file_search
