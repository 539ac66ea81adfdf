#include "src/workspaces/file_search/ignore_rules.h"

#include "platform/fs/fs.h"

#include <cstdlib>
#include <fnmatch.h>
#include <sys/stat.h>

namespace klavora::file_search {
namespace {

namespace stdfs = std::filesystem;
constexpr std::size_t kMaxIgnoreFileBytes = 4u << 20;

bool has_glob(std::string_view s) { return s.find_first_of("*?[\\") != std::string_view::npos; }

std::vector<std::string> split_segments(std::string_view s) {
    std::vector<std::string> out;
    while (true) {
        auto slash = s.find('/');
        out.emplace_back(s.substr(0, slash));
        if (slash == std::string_view::npos) break;
        s.remove_prefix(slash + 1);
    }
    return out;
}

// Matches pattern segments against path components; "**" takes any number of components.
bool match_segments(const std::vector<std::string>& pat, std::size_t pi, const std::vector<std::string_view>& parts,
                    std::size_t ti) {
    while (pi < pat.size()) {
        if (pat[pi] == "**") {
            if (pi + 1 == pat.size()) return true;  // a trailing "**" matches everything inside
            for (std::size_t k = ti; k <= parts.size(); ++k)
                if (match_segments(pat, pi + 1, parts, k)) return true;
            return false;
        }
        if (ti >= parts.size() || !glob_segment_match(pat[pi], parts[ti])) return false;
        ++pi;
        ++ti;
    }
    return ti == parts.size();
}

std::vector<std::string_view> split_path(std::string_view rel) {
    std::vector<std::string_view> parts;
    while (!rel.empty()) {
        auto slash = rel.find('/');
        parts.push_back(rel.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rel.remove_prefix(slash + 1);
    }
    return parts;
}

bool is_dir(const stdfs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entry_exists(const stdfs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

std::optional<std::string> read_small(const stdfs::path& p) {
    try {
        return platform::fs::read_file(p, kMaxIgnoreFileBytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void load_level(IgnoreLevel& level, const stdfs::path& dir, bool git_rules) {
    level.dot_ignore = IgnoreFile::load(dir / ".ignore");
    if (git_rules) level.gitignore = IgnoreFile::load(dir / ".gitignore");
}

// The repository's git folder for a working tree top (a ".git" folder, or the folder a ".git"
// file of a linked worktree names, then its common folder).
std::optional<stdfs::path> git_dir_of(const stdfs::path& top) {
    auto dot_git = top / ".git";
    if (is_dir(dot_git)) return dot_git;
    auto text = read_small(dot_git);
    if (!text || !text->starts_with("gitdir:")) return std::nullopt;
    std::string gitdir(*text, 7);
    while (!gitdir.empty() && (gitdir.back() == '\n' || gitdir.back() == '\r' || gitdir.back() == ' ')) gitdir.pop_back();
    while (!gitdir.empty() && gitdir.front() == ' ') gitdir.erase(0, 1);
    stdfs::path dir = stdfs::path(gitdir).is_absolute() ? stdfs::path(gitdir) : top / gitdir;
    if (auto common = read_small(dir / "commondir")) {
        while (!common->empty() && (common->back() == '\n' || common->back() == '\r')) common->pop_back();
        stdfs::path c = stdfs::path(*common).is_absolute() ? stdfs::path(*common) : dir / *common;
        if (is_dir(c)) return c;
    }
    return dir;
}

std::optional<stdfs::path> global_excludes_file() {
    const char* home = std::getenv("HOME");
    if (home)
        if (auto config = read_small(stdfs::path(home) / ".gitconfig")) {
            // core.excludesFile, as a plain "excludesfile = path" line.
            std::string_view rest(*config);
            while (!rest.empty()) {
                auto nl = rest.find('\n');
                auto line = rest.substr(0, nl);
                rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
                auto eq = line.find('=');
                if (eq == std::string_view::npos) continue;
                std::string key;
                for (char c : line.substr(0, eq))
                    if (c != ' ' && c != '\t') key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (key != "excludesfile") continue;
                auto value = line.substr(eq + 1);
                while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
                while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
                if (value.starts_with("~/")) return stdfs::path(home) / std::string(value.substr(2));
                if (!value.empty()) return stdfs::path(std::string(value));
            }
        }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return stdfs::path(xdg) / "git" / "ignore";
    if (home) return stdfs::path(home) / ".config" / "git" / "ignore";
    return std::nullopt;
}

Verdict level_verdict(const IgnoreLevel& level, std::string_view rel, bool is_dir, std::string& scratch) {
    std::string_view local = rel;
    if (!level.strip.empty()) {
        if (!rel.starts_with(level.strip)) return Verdict::None;
        local = rel.substr(level.strip.size());
    } else if (!level.prepend.empty()) {
        scratch = level.prepend;
        scratch += rel;
        local = scratch;
    }
    // .ignore files win over .gitignore files of the same folder.
    if (level.dot_ignore)
        if (auto v = level.dot_ignore->match(local, is_dir); v != Verdict::None) return v;
    if (level.gitignore) return level.gitignore->match(local, is_dir);
    return Verdict::None;
}

}  // namespace

bool glob_segment_match(std::string_view pattern, std::string_view text) {
    if (!has_glob(pattern)) return pattern == text;
    // "*.ext", the commonest pattern, without the general matcher.
    if (pattern.size() > 1 && pattern[0] == '*' && !has_glob(pattern.substr(1))) return text.ends_with(pattern.substr(1));
    thread_local std::string p, t;
    p.assign(pattern);
    t.assign(text);
    return ::fnmatch(p.c_str(), t.c_str(), 0) == 0;
}

IgnoreFile IgnoreFile::parse(std::string_view text) {
    IgnoreFile file;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string line(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Trailing spaces go unless escaped.
        while (!line.empty() && line.back() == ' ' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        Pattern p;
        if (line[0] == '!') {
            p.negated = true;
            line.erase(0, 1);
        } else if (line.starts_with("\\!") || line.starts_with("\\#")) {
            line.erase(0, 1);
        }
        if (!line.empty() && line.back() == '/') {
            p.dir_only = true;
            line.pop_back();
        }
        if (line.empty()) continue;
        p.anchored = line.find('/') != std::string::npos;
        if (line[0] == '/') line.erase(0, 1);
        if (line.empty()) continue;
        p.segments = split_segments(line);
        file.patterns_.push_back(std::move(p));
    }
    return file;
}

std::optional<IgnoreFile> IgnoreFile::load(const stdfs::path& path) {
    auto text = read_small(path);
    if (!text) return std::nullopt;
    auto file = parse(*text);
    if (file.empty()) return std::nullopt;
    return file;
}

Verdict IgnoreFile::match(std::string_view rel, bool is_dir) const {
    if (rel.empty()) return Verdict::None;
    const auto slash = rel.rfind('/');
    const auto base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
    std::vector<std::string_view> parts;  // split only for a pattern that needs the components
    for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
        const auto& p = *it;
        if (p.dir_only && !is_dir) continue;
        if (p.anchored && parts.empty()) parts = split_path(rel);
        bool hit = p.anchored ? match_segments(p.segments, 0, parts, 0) : glob_segment_match(p.segments[0], base);
        if (hit) return p.negated ? Verdict::Keep : Verdict::Ignore;
    }
    return Verdict::None;
}

bool IgnoreStack::enter(const stdfs::path& dir, const std::string& dir_rel) {
    IgnoreLevel level;
    level.strip = dir_rel.empty() ? std::string() : dir_rel + "/";
    load_level(level, dir, git_rules);
    if (!level.dot_ignore && !level.gitignore) return false;
    levels.push_back(std::move(level));
    return true;
}

Verdict IgnoreStack::verdict(std::string_view rel, bool is_dir) const {
    std::string scratch;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
        if (auto v = level_verdict(*it, rel, is_dir, scratch); v != Verdict::None) return v;
    return level_verdict(repository, rel, is_dir, scratch);
}

IgnoreStack ignore_stack_for(const stdfs::path& root, bool git_rules) {
    IgnoreStack stack;
    stack.git_rules = git_rules;
    std::error_code ec;
    auto absolute = stdfs::absolute(root, ec).lexically_normal();
    if (ec) return stack;
    if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
    // Folders above the root, nearest last so they are consulted first; git's rules stop at the
    // repository's top, .ignore files at the file system root.
    std::optional<stdfs::path> top;
    for (auto dir = absolute;; dir = dir.parent_path()) {
        if (entry_exists(dir / ".git")) {
            top = dir;
            break;
        }
        if (dir == dir.root_path() || !dir.has_parent_path()) break;
    }
    std::vector<IgnoreLevel> above;
    std::string prepend;
    for (auto dir = absolute; dir != absolute.root_path() && dir.has_parent_path();) {
        prepend = dir.filename().string() + "/" + prepend;
        dir = dir.parent_path();
        IgnoreLevel level;
        level.prepend = prepend;
        const bool inside_repo = top && (dir == *top || std::mismatch(top->begin(), top->end(), dir.begin(), dir.end()).first == top->end());
        load_level(level, dir, git_rules && inside_repo);
        if (level.dot_ignore || level.gitignore) above.push_back(std::move(level));
        if (dir == dir.root_path()) break;
    }
    stack.levels.assign(above.rbegin(), above.rend());
    if (git_rules) {
        auto& repo = stack.repository;
        if (top) {
            auto rel = absolute.lexically_relative(*top).string();
            repo.prepend = (rel.empty() || rel == ".") ? std::string() : rel + "/";
            if (auto gitdir = git_dir_of(*top)) repo.dot_ignore = IgnoreFile::load(*gitdir / "info" / "exclude");
        }
        if (auto global = global_excludes_file()) repo.gitignore = IgnoreFile::load(*global);
    }
    return stack;
}

}  // namespace klavora::file_search
