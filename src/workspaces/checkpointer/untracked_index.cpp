#include "src/workspaces/checkpointer/untracked_index.h"

#include "src/workspaces/checkpointer/excludes.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/workspaces/checkpointer/parsers.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <unordered_set>

namespace klavora::checkpointer::snapshot {
namespace {

using runner::Git;
constexpr const char* kContentAttributes[] = {"crlf", "ident", "filter", "eol", "text", "working-tree-encoding"};

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
}

// The hashed inputs: raw byte runs, one after another.
struct Fingerprint {
    std::string bytes;
    void add(std::string_view run) { bytes.append(run); }
    void add_file(const fs::path& path, const std::string& content) {
        bytes.append(path.string());
        bytes.push_back('\0');
        bytes.append(content);
        bytes.push_back('\xff');
    }
    // Adds one attributes file; false when it cannot be read or names a filter.
    bool add_attributes(const fs::path& file, bool follow_links);
};

bool Fingerprint::add_attributes(const fs::path& file, bool follow_links) {
    struct stat st {};
    int rc = (follow_links ? ::stat(file.c_str(), &st) : ::lstat(file.c_str(), &st)) == 0 ? 0 : errno;
    auto read = read_attributes(file, rc, st);
    if (std::holds_alternative<AttributesAbsent>(read)) return true;
    if (std::holds_alternative<AttributesUnreadable>(read)) return false;
    const auto& content = std::get<std::string>(read);
    add_file(file, content);
    return content.find("filter") == std::string::npos;
}

Git untracked_runner(const Git& scratch, const fs::path& working_copy) {
    return scratch.with_index(working_copy)
        .config("core.safecrlf=false")
        .config("core.fsmonitor=false")
        .config("core.splitIndex=false")
        .config("index.sparse=false")
        .config("core.trustctime=true")
        .config("core.checkStat=default");
}

int exit_code(const runner::GitOutput& out) { return out.code().value_or(-1); }

std::optional<fs::path> git_var_path(const Git& git, const fs::path& workspace, const char* name, bool& ok) {
    auto out = git.run({"var", name});
    ok = out.success();
    if (!ok) return std::nullopt;
    auto text = out.out;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) return std::nullopt;
    fs::path p(text);
    return p.is_absolute() ? p : workspace / p;
}

}  // namespace

AttributesRead read_attributes(const fs::path& path, int stat_result, const struct stat& st) {
    if (stat_result != 0) return stat_result == ENOENT ? AttributesRead(AttributesAbsent{}) : AttributesRead(AttributesUnreadable{});
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kAttributesFileLimit) return AttributesUnreadable{};
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return AttributesUnreadable{};
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= kAttributesFileLimit) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return AttributesUnreadable{};
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > kAttributesFileLimit + 1) bytes.resize(kAttributesFileLimit + 1);
    return bytes;
}

bool system_or_global_attributes_apply(const Git& git, std::string_view paths_nul) {
    std::vector<std::string> args = {"check-attr", "-z", "--stdin"};
    args.insert(args.end(), std::begin(kContentAttributes), std::end(kContentAttributes));
    const auto with_all = git.output_with_stdin(args, std::string(paths_nul));
    const auto repository_only =
        git.env("GIT_ATTR_NOSYSTEM", "1").config("core.attributesFile=/dev/null").output_with_stdin(args, std::string(paths_nul));
    return with_all != repository_only;
}

std::uint64_t siphash13(std::string_view data) {
    std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                  v3 = 0x7465646279746573ULL;
    const std::size_t whole = data.size() & ~std::size_t{7};
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = 0;
        for (int k = 7; k >= 0; --k) m = (m << 8) | static_cast<unsigned char>(data[i + static_cast<std::size_t>(k)]);
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xFF) << 56;
    for (std::size_t k = 0; k < (data.size() & 7); ++k)
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[whole + k])) << (8 * k);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    v2 ^= 0xFF;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

bool untracked_index_enabled() {
    const char* value = std::getenv("KLAVORA_CHECKPOINT_UNTRACKED_INDEX");
    return !value || std::string_view(value) != "off";
}

std::optional<std::string> filter_fingerprint(const Layout& layout, const fs::path& workspace, const Git& scratch,
                                              const std::vector<std::string>& untracked) {
    Fingerprint fp;
    auto config = scratch.run({"config", "--null", "--get-regexp",
                               "^(core\\.(autocrlf|eol|filemode|symlinks|ignorecase|precomposeunicode)|attr\\.tree)$"});
    if (exit_code(config) != 0 && exit_code(config) != 1) return std::nullopt;
    for (const auto& entry : split_nul(config.out))
        if (entry.substr(0, entry.find('\n')) == "attr.tree") return std::nullopt;
    fp.add(config.out);
    if (std::getenv("GIT_ATTR_SOURCE")) return std::nullopt;
    fp.add(scratch.output({"--version"}));
    for (const auto& tracked : split_nul(scratch.output({"ls-files", "-z", "--cached", "--", ":(glob)**/.gitattributes"}))) {
        struct stat st {};
        if (::lstat((workspace / tracked).c_str(), &st) != 0) return std::nullopt;
    }
    std::set<std::string> folders = {""};
    for (const auto& path : untracked)
        for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    for (const auto& folder : folders)
        if (!fp.add_attributes((folder.empty() ? workspace : workspace / folder) / ".gitattributes", false)) return std::nullopt;
    std::vector<fs::path> files = {layout.attributes};
    bool system_ok = false, global_ok = false;
    if (auto system = git_var_path(scratch, workspace, "GIT_ATTR_SYSTEM", system_ok); system) files.push_back(*system);
    if (system_ok)
        if (auto global = git_var_path(scratch, workspace, "GIT_ATTR_GLOBAL", global_ok); global) files.push_back(*global);
    if (!system_ok || !global_ok)
        if (system_or_global_attributes_apply(scratch, join_nul(untracked))) return std::nullopt;
    for (const auto& file : files)
        if (!fp.add_attributes(file, true)) return std::nullopt;
    return fmt::format("{:016x}", siphash13(fp.bytes));
}

bool stage_through(const fs::path& working_copy, const fs::path& workspace, const Git& scratch,
                   const std::vector<std::string>& untracked, std::vector<std::string>& records) {
    const Git own = untracked_runner(scratch, working_copy);
    struct stat wst {};
    if (::lstat(working_copy.c_str(), &wst) == 0) {
        const auto changed = own.output({"diff-files", "--name-only", "-z", "--ignore-submodules=all"});
        if (split_nul(changed).size() <= kUntrackedEntryLimit) {
            own.output_with_stdin({"update-index", "--force-remove", "-z", "--stdin"}, changed);
        } else if (::unlink(working_copy.c_str()) != 0) {
            throw unexpected("remove");
        }
    }
    auto staged = add_untracked_files(workspace, own, join_nul(untracked), records);
    const auto& expected_list = staged ? *staged : untracked;
    std::unordered_set<std::string> expected(expected_list.begin(), expected_list.end());
    std::string entries, drops;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& entry : split_nul(own.output({"ls-files", "--stage", "-v", "-z"}))) {
        auto tab = entry.find('\t');
        if (!entry.starts_with("H ") || tab == std::string::npos) throw unexpected("ls-files");
        auto path = entry.substr(tab + 1);
        if (expected.erase(path) == 0) {
            drops += path + '\0';
            continue;
        }
        entries += entry.substr(2) + '\0';
        struct stat st {};
        bool settled = ::lstat((workspace / path).c_str(), &st) == 0 && st.st_mtim.tv_sec + 1 < now && st.st_ctim.tv_sec + 1 < now;
        // Files changed in the last moments are hashed again next time.
        if (!settled) drops += path + '\0';
    }
    for (const auto& left : expected) {
        struct stat st {};
        if (::lstat((workspace / left).c_str(), &st) == 0) throw unexpected("ls-files");
    }
    if (!entries.empty()) {
        scratch.output_with_stdin({"update-index", "-z", "--index-info"}, entries);
        write_tree(scratch);
    }
    if (split_nul(drops).size() > kUntrackedEntryLimit) return false;
    if (!drops.empty()) own.output_with_stdin({"update-index", "--force-remove", "-z", "--stdin"}, drops);
    return true;
}

void remove_other_indexes(const fs::path& folder, const fs::path& keep) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with("index-") || it->path() == keep) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

}  // namespace klavora::checkpointer::snapshot
