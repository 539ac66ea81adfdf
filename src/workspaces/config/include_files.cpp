#include "src/workspaces/config/include_files.h"

#include "src/workspaces/config/resolve.h"
#include "src/workspaces/config/text.h"
#include "src/base/logging/logging.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace klavora::config {

namespace {

constexpr std::string_view kLogTarget = "klavora::config";
constexpr std::size_t kProbeBytes = 8192;

// Wildcard matching in the manner of git: '*' and '?' stop at '/', "**" between slashes spans
// folders, "[...]" classes, '\' escapes.
bool class_matches(std::string_view pat, std::size_t& i, char c) {
    // pat[i] == '['; on return i is past ']'.
    std::size_t j = i + 1;
    bool negate = j < pat.size() && (pat[j] == '!' || pat[j] == '^');
    if (negate) ++j;
    bool matched = false;
    bool first = true;
    while (j < pat.size() && (pat[j] != ']' || first)) {
        first = false;
        char lo = pat[j];
        if (lo == '\\' && j + 1 < pat.size()) lo = pat[++j];
        char hi = lo;
        if (j + 2 < pat.size() && pat[j + 1] == '-' && pat[j + 2] != ']') {
            hi = pat[j + 2];
            if (hi == '\\' && j + 3 < pat.size()) hi = pat[++j + 2];
            j += 2;
        }
        if (static_cast<unsigned char>(c) >= static_cast<unsigned char>(lo) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
            matched = true;
        ++j;
    }
    i = j + 1;
    return matched != negate;
}

bool wildmatch(std::string_view pat, std::string_view text) {
    std::size_t p = 0, t = 0;
    while (p < pat.size()) {
        char c = pat[p];
        if (c == '*') {
            bool dbl = p + 1 < pat.size() && pat[p + 1] == '*';
            bool at_segment_start = p == 0 || pat[p - 1] == '/';
            if (dbl && at_segment_start && (p + 2 == pat.size() || pat[p + 2] == '/')) {
                if (p + 2 == pat.size()) return true;  // trailing "**": everything below
                std::string_view rest = pat.substr(p + 3);
                // "**/" spans zero or more whole folders.
                for (std::size_t k = t; k <= text.size(); ++k) {
                    if ((k == t || text[k - 1] == '/') && wildmatch(rest, text.substr(k))) return true;
                }
                return false;
            }
            while (p < pat.size() && pat[p] == '*') ++p;
            for (std::size_t k = t; k <= text.size(); ++k) {
                if (wildmatch(pat.substr(p), text.substr(k))) return true;
                if (k < text.size() && text[k] == '/') break;
            }
            return false;
        }
        if (t >= text.size()) return false;
        if (c == '?') {
            if (text[t] == '/') return false;
        } else if (c == '[') {
            if (text[t] == '/' || !class_matches(pat, p, text[t])) return false;
            ++t;
            continue;
        } else {
            if (c == '\\' && p + 1 < pat.size()) c = pat[++p];
            if (c != text[t]) return false;
        }
        ++p;
        ++t;
    }
    return t == text.size();
}

bool balanced_classes(std::string_view pat) {
    for (std::size_t i = 0; i < pat.size(); ++i) {
        if (pat[i] == '\\') {
            ++i;
        } else if (pat[i] == '[') {
            std::size_t j = i + 1;
            if (j < pat.size() && (pat[j] == '!' || pat[j] == '^')) ++j;
            if (j < pat.size() && pat[j] == ']') ++j;
            while (j < pat.size() && pat[j] != ']') ++j;
            if (j >= pat.size()) return false;
            i = j;
        }
    }
    return true;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Existing folders on the way from `base` to `relative_dir` must be real folders, not links.
bool no_links_below(const stdfs::path& base, const stdfs::path& relative_dir) {
    stdfs::path at = base;
    for (const auto& part : relative_dir) {
        if (part == "..") return false;
        at /= part;
        std::error_code ec;
        auto st = stdfs::symlink_status(at, ec);
        if (ec || st.type() == stdfs::file_type::not_found) return true;
        if (st.type() != stdfs::file_type::directory) return false;
    }
    return true;
}

enum class CopyResult { Copied, Skipped };

CopyResult copy_one(const stdfs::path& root, const stdfs::path& destination, const std::string& rel) {
    stdfs::path relative(rel);
    if (relative.is_absolute()) return CopyResult::Skipped;
    stdfs::path source = root / relative;
    stdfs::path target = destination / relative;
    std::error_code ec;
    auto target_status = stdfs::symlink_status(target, ec);
    if (!ec && target_status.type() != stdfs::file_type::not_found) return CopyResult::Skipped;
    if (!no_links_below(root, relative.parent_path()) || !no_links_below(destination, relative.parent_path()))
        return CopyResult::Skipped;

    Fd in{::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) return CopyResult::Skipped;
    struct stat st {};
    if (::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode)) return CopyResult::Skipped;
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxIncludedFileBytes) {
        logging::info(kLogTarget, fmt::format("files-to-copy: skipping {} (>{} bytes)", rel, kMaxIncludedFileBytes));
        return CopyResult::Skipped;
    }
    std::string probe(kProbeBytes, '\0');
    ssize_t got = ::read(in.fd, probe.data(), probe.size());
    if (got < 0) return CopyResult::Skipped;
    probe.resize(static_cast<std::size_t>(got));
    if (probe.find('\0') != std::string::npos) {
        logging::info(kLogTarget, fmt::format("files-to-copy: skipping {} (binary; UTF-8 text only)", rel));
        return CopyResult::Skipped;
    }
    stdfs::create_directories(target.parent_path(), ec);
    if (ec || !platform::fs::is_within(destination, target.parent_path())) return CopyResult::Skipped;

    mode_t mode = st.st_mode & 07777;
    Fd out{::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0) return CopyResult::Skipped;
    auto write_all = [&](const char* data, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(out.fd, data, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    bool ok = write_all(probe.data(), probe.size());
    char buffer[65536];
    while (ok) {
        ssize_t r = ::read(in.fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        ok = write_all(buffer, static_cast<std::size_t>(r));
    }
    ok = ok && ::fchmod(out.fd, mode) == 0;
    if (!ok) {
        ::unlink(target.c_str());
        return CopyResult::Skipped;
    }
    return CopyResult::Copied;
}

}  // namespace

struct GlobMatcher::Rule {
    std::string pattern;
    bool negate = false;
    bool dir_only = false;
    bool anchored = false;  // matched against the whole relative path
};

GlobMatcher::GlobMatcher(const std::vector<std::string>& globs) {
    for (const auto& glob : globs) {
        std::string line(text::trim_ascii(glob));
        if (line.empty() || line[0] == '#') continue;
        Rule rule;
        if (line[0] == '!') {
            rule.negate = true;
            line.erase(0, 1);
        } else if (line.rfind("\\!", 0) == 0 || line.rfind("\\#", 0) == 0) {
            line.erase(0, 1);
        }
        if (!line.empty() && line.back() == '/') {
            rule.dir_only = true;
            line.pop_back();
        }
        if (line.find('/') != std::string::npos) {
            rule.anchored = true;
            if (line[0] == '/') line.erase(0, 1);
        }
        if (line.empty() || !balanced_classes(line)) continue;
        rule.pattern = std::move(line);
        rules_.push_back(std::move(rule));
    }
}

GlobMatcher::~GlobMatcher() = default;
GlobMatcher::GlobMatcher(GlobMatcher&&) noexcept = default;
GlobMatcher& GlobMatcher::operator=(GlobMatcher&&) noexcept = default;

bool GlobMatcher::matches_file(std::string_view relative) const {
    enum class Verdict { None, Ignore, Keep };
    auto verdict = [this](std::string_view path, bool is_dir) {
        std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
        for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
            if (it->dir_only && !is_dir) continue;
            if (wildmatch(it->pattern, it->anchored ? path : name)) return it->negate ? Verdict::Keep : Verdict::Ignore;
        }
        return Verdict::None;
    };
    Verdict v = verdict(relative, false);
    std::string_view path = relative;
    while (v == Verdict::None) {
        auto slash = path.rfind('/');
        if (slash == std::string_view::npos) break;
        path = path.substr(0, slash);
        v = verdict(path, true);
    }
    return v == Verdict::Ignore;
}

std::vector<std::string> include_lines(std::string_view text) {
    std::vector<std::string> out;
    for (auto& line : trimmed_lines(text)) {
        if (line[0] != '#') out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> resolve_include_globs(const stdfs::path& root) {
    if (auto text = read_file_text(root / ".worktreeinclude")) {
        auto lines = include_lines(*text);
        if (!lines.empty()) return lines;
    }
    auto cfg = resolve(root, std::nullopt, Sources{});
    if (!cfg.file_include_globs.empty()) return cfg.file_include_globs;
    return {".env*"};
}

std::optional<GlobMatcher> build_glob_matcher(const stdfs::path& root, const std::vector<std::string>& globs) {
    (void)root;  // patterns are matched against paths relative to the root
    return GlobMatcher(globs);
}

std::vector<std::string> git_ls_ignored(const stdfs::path& root) {
    platform::process::SpawnOptions options;
    std::string dir = root.string();
    if (dir.rfind("./", 0) == 0) dir.erase(0, 2);
    options.argv = {"git", "-C", dir, "ls-files", "--others", "--ignored", "--exclude-standard", "-z"};
    platform::process::Output out;
    try {
        out = platform::process::run(options);
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("spawn git: {}", e.what()));
    }
    if (!out.status.success()) throw std::runtime_error(std::string(text::trim_ascii(utf8::lossy(out.err))));
    std::vector<std::string> files;
    std::size_t start = 0;
    while (start < out.out.size()) {
        std::size_t end = out.out.find('\0', start);
        if (end == std::string::npos) end = out.out.size();
        if (end > start) files.push_back(utf8::lossy(std::string_view(out.out).substr(start, end - start)));
        start = end + 1;
    }
    return files;
}

std::vector<std::string> matched_included_files(const stdfs::path& root, const std::vector<std::string>& globs,
                                                std::size_t limit) {
    std::vector<std::string> out;
    if (globs.empty()) return out;
    auto matcher = build_glob_matcher(root, globs);
    if (!matcher) return out;
    std::vector<std::string> candidates;
    try {
        candidates = git_ls_ignored(root);
    } catch (const std::exception&) {
        return out;
    }
    for (auto& path : candidates) {
        if (path.empty() || !matcher->matches_file(path)) continue;
        out.push_back(std::move(path));
        if (out.size() > limit) break;
    }
    return out;
}

std::size_t copy_included_files(const stdfs::path& root, const stdfs::path& destination,
                                const std::vector<std::string>& globs) {
    if (globs.empty()) return 0;
    auto matcher = build_glob_matcher(root, globs);
    if (!matcher) return 0;
    std::vector<std::string> candidates;
    try {
        candidates = git_ls_ignored(root);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("files-to-copy: git ls-files failed ({}); nothing to copy", e.what()));
        return 0;
    }
    std::size_t copied = 0;
    for (const auto& path : candidates) {
        if (path.empty() || !matcher->matches_file(path)) continue;
        if (copy_one(root, destination, path) == CopyResult::Copied) ++copied;
    }
    if (copied > 0)
        logging::info(kLogTarget,
                      fmt::format("files-to-copy: copied {} file(s) into {}", copied, destination.string()));
    return copied;
}

}  // namespace klavora::config
