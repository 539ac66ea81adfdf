#pragma once
// Git's ignore-file rules for a directory walk: the patterns of .gitignore and .ignore files,
// the repository's info/exclude and the user's global excludes, matched the way git matches them
// (anchoring, "**", directory-only patterns, negation, later rules overriding earlier ones).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::file_search {

enum class Verdict { None, Ignore, Keep };

// The patterns of one ignore file, matched against paths relative to the file's folder.
class IgnoreFile {
public:
    static IgnoreFile parse(std::string_view text);
    static std::optional<IgnoreFile> load(const std::filesystem::path& file);
    bool empty() const { return patterns_.empty(); }
    // `rel` uses "/" between components; the last matching pattern decides.
    Verdict match(std::string_view rel, bool is_dir) const;

private:
    struct Pattern {
        std::vector<std::string> segments;  // "**" stands for any number of components
        bool negated = false;
        bool dir_only = false;
        bool anchored = false;  // contains a "/" other than a trailing one
    };
    std::vector<Pattern> patterns_;
};

// The ignore files of one folder, consulted before those of its parents. A path relative to the
// walk root becomes relative to the folder by removing `strip` or putting `prepend` in front.
struct IgnoreLevel {
    std::string strip;    // the folder inside the walk, with a trailing "/"
    std::string prepend;  // the walk root seen from a folder above it, with a trailing "/"
    std::optional<IgnoreFile> dot_ignore;
    std::optional<IgnoreFile> gitignore;
};

struct IgnoreStack {
    bool git_rules = true;  // .gitignore, info/exclude and the global excludes
    std::vector<IgnoreLevel> levels;  // outermost first
    IgnoreLevel repository;  // info/exclude (as .ignore) and the global excludes (as .gitignore)

    // Pushes the ignore files of a folder inside the walk; returns whether a level was added.
    bool enter(const std::filesystem::path& dir, const std::string& dir_rel);
    Verdict verdict(std::string_view rel, bool is_dir) const;
    bool ignored(std::string_view rel, bool is_dir) const { return verdict(rel, is_dir) == Verdict::Ignore; }
};

// The stack for a walk of `root`: ignore files of the folders above it (up to its repository's
// top, or the file system root outside a repository), and with git rules the repository's
// info/exclude and the user's global excludes.
IgnoreStack ignore_stack_for(const std::filesystem::path& root, bool git_rules);

bool glob_segment_match(std::string_view pattern, std::string_view text);

}  // namespace klavora::file_search
