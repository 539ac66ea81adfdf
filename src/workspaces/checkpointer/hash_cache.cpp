#include "src/workspaces/checkpointer/hash_cache.h"

#include "src/workspaces/checkpointer/parsers.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace {

namespace fs = std::filesystem;

std::atomic<std::uint64_t> cache_file_counter{0};

template <class T>
std::optional<T> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if constexpr (std::is_signed_v<T>) {
        if (text.front() == '-') {
            negative = true;
            text.remove_prefix(1);
        }
    }
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if constexpr (std::is_signed_v<T>) return negative ? -static_cast<T>(value) : static_cast<T>(value);
    else return static_cast<T>(value);
}

// The way git unquotes a path given on --stdin-paths that begins with a double quote.
std::string quote_for_git(const std::string& path) {
    if (!path.starts_with('"')) return path;
    std::string out = "\"";
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') (out += '\\') += c;
        else if (u < 32 || u == 127) out += fmt::format("\\{:03o}", u);
        else out += c;
    }
    return out + "\"";
}

std::optional<CacheKey> key_of(const struct stat& st, const std::string& path, bool filters) {
    return CacheKey{path,
                    static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino),
                    static_cast<std::uint64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec),
                    static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                    static_cast<std::int64_t>(st.st_ctim.tv_sec),
                    static_cast<std::int64_t>(st.st_ctim.tv_nsec),
                    filters};
}

}  // namespace

HashCache HashCache::load(const fs::path& file) {
    HashCache cache;
    cache.file_ = file;
    std::ifstream in(file, std::ios::binary);
    if (!in) return cache;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    for (auto line : output_lines(text)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto f = split_on(line, ' ');
        if (f.size() != 10) continue;
        const auto path = parse_hex(f[9]);
        const auto dev = parse_number<std::uint64_t>(f[1]);
        const auto ino = parse_number<std::uint64_t>(f[2]);
        const auto size = parse_number<std::uint64_t>(f[3]);
        const auto ms = parse_number<std::int64_t>(f[4]);
        const auto mn = parse_number<std::int64_t>(f[5]);
        const auto cs = parse_number<std::int64_t>(f[6]);
        const auto cn = parse_number<std::int64_t>(f[7]);
        const auto oid = parse_oid(f[8]);
        if (!path || !dev || !ino || !size || !ms || !mn || !cs || !cn || !oid) continue;
        cache.loaded_[CacheKey{*path, *dev, *ino, *size, *ms, *mn, *cs, *cn, f[0] == "1"}] = *oid;
    }
    return cache;
}

void HashCache::save() const {
    if (file_.empty()) return;
    std::string body;
    for (const auto& [k, oid] : run_)
        body += fmt::format("{} {} {} {} {} {} {} {} {} {}\n", k.filters ? "1" : "0", k.device, k.inode, k.size,
                            k.mtime_sec, k.mtime_nsec, k.ctime_sec, k.ctime_nsec, oid, text::hex(k.path));
    const fs::path temp = file_.parent_path() /
                          fmt::format("hash-cache-{}-{}", ::getpid(), cache_file_counter.fetch_add(1));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    bool ok = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file_.c_str()) != 0) ::unlink(temp.c_str());
}

std::optional<CacheKey> HashCache::key(const fs::path& workspace, const std::string& path, bool filters) {
    const fs::path full = workspace / path;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto device = static_cast<std::uint64_t>(st.st_dev);
    auto found = volumes_.find(device);
    if (found == volumes_.end()) found = volumes_.emplace(device, volume_kind(full)).first;
    switch (found->second) {
    case Volume::Local: return key_of(st, path, filters);
    case Volume::Hfs: {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        if (static_cast<std::int64_t>(st.st_ctim.tv_sec) < now - 1) return key_of(st, path, filters);
        return std::nullopt;
    }
    case Volume::Other: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::optional<std::string>> HashCache::hashes(const runner::Git& git, const fs::path& workspace,
                                                          const std::vector<std::string>& paths, bool filters) {
    std::vector<std::optional<std::string>> answers(paths.size());
    std::vector<std::optional<CacheKey>> keys(paths.size());
    std::vector<std::size_t> misses;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        keys[i] = key(workspace, paths[i], filters);
        if (keys[i]) {
            if (const auto hit = loaded_.find(*keys[i]); hit != loaded_.end()) {
                answers[i] = hit->second;
                run_[*keys[i]] = hit->second;
                continue;
            }
        }
        misses.push_back(i);
    }
    if (misses.empty()) return answers;
    std::vector<std::string> miss_paths;
    for (const auto i : misses) miss_paths.push_back(paths[i]);
    const auto ids = hash_regular_files(git, workspace, miss_paths, filters);
    for (std::size_t m = 0; m < misses.size(); ++m) {
        const std::size_t i = misses[m];
        if (!ids[m]) continue;
        answers[i] = ids[m];
        // Only a file that did not change while git read it is remembered.
        if (keys[i] && key(workspace, paths[i], filters) == keys[i]) run_[*keys[i]] = *ids[m];
    }
    return answers;
}

std::vector<std::optional<std::string>> hash_regular_files(const runner::Git& git, const fs::path& base,
                                                           const std::vector<std::string>& paths, bool filters) {
    std::vector<std::optional<std::string>> answers(paths.size());
    std::vector<std::size_t> written;
    std::string input;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].find('\n') != std::string::npos || !readable(base / paths[i])) continue;
        written.push_back(i);
        input += quote_for_git(paths[i]) + "\n";
    }
    if (written.empty()) return answers;
    std::vector<std::string> args = {"hash-object", "--stdin-paths"};
    if (!filters) args.push_back("--no-filters");
    try {
        std::string out = git.output_with_stdin(args, std::move(input));
        if (out.ends_with('\n')) out.pop_back();
        const auto lines = split_on(out, '\n');
        for (std::size_t n = 0; n < written.size() && n < lines.size(); ++n)
            answers[written[n]] = parse_oid(utf8::lossy(lines[n]));
    } catch (const runner::GitError&) {
        // One bad file must not cost the others their ids.
        if (filters || written.size() >= 2) {
            for (const auto i : written) answers[i] = hash_regular_files(git, base, {paths[i]}, false)[0];
        }
    }
    return answers;
}

}  // namespace klavora::checkpointer::snapshot
