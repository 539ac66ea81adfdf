#include "src/workspaces/checkpointer/layout.h"

#include "platform/process/process.h"
#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/base/text/utf8.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fmt/format.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>

namespace klavora::checkpointer::snapshot {

namespace {

constexpr auto kStaleAfter = std::chrono::seconds(1800);
std::atomic<std::uint64_t> scratch_counter{0};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool alive_with(long long pid, std::string_view token) {
    const auto signed_pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(pid));
    if (signed_pid < 0) return false;
    const auto current = identity_token(signed_pid);
    return current && *current == token;
}

bool marker_live(const fs::path& file, long long pid, std::string_view token) {
    const std::string text = read_text(file);
    for (auto line : output_lines(text)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.starts_with("child ")) continue;
        const std::string_view rest = std::string_view(line).substr(6);
        const auto dash = rest.find('-');
        if (dash == std::string_view::npos) continue;
        const auto child = parse_pid(rest.substr(0, dash));
        if (child && alive_with(*child, rest.substr(dash + 1))) return true;
    }
    return alive_with(pid, token);
}

bool stale(const fs::directory_entry& entry) {
    std::error_code ec;
    const auto mtime = fs::last_write_time(entry.path(), ec);
    if (ec) return false;
    const auto now = fs::file_time_type::clock::now();
    return mtime < now && now - mtime > kStaleAfter;
}

void remove_entry(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void clear_stale(const fs::path& root) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) return;
    const auto own = static_cast<long long>(::getpid());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        const bool is_stale = stale(*it);
        if (!name.starts_with("kl-")) {
            if (is_stale) remove_entry(it->path());
            continue;
        }
        const std::string_view rest = std::string_view(name).substr(3);
        const auto pid = parse_pid(rest.substr(0, rest.find('-')));
        if (!pid || *pid == own) {
            if (is_stale) remove_entry(it->path());
            continue;
        }
        const auto signed_pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(*pid));
        const bool gone = signed_pid < 0 || (::kill(signed_pid, 0) != 0 && errno == ESRCH);
        if (is_stale || gone) remove_entry(it->path());
    }
}

}  // namespace

std::string_view operation_word(OperationKind kind) {
    switch (kind) {
    case OperationKind::Rebase: return "rebase";
    case OperationKind::Merge: return "merge";
    case OperationKind::CherryPick: return "cherry-pick";
    case OperationKind::Revert: return "revert";
    }
    return "rebase";
}

std::optional<OperationMarkers> OperationMarkers::from_lines(const fs::path& workspace,
                                                            const std::vector<std::string>& lines) {
    if (lines.size() != 5) return std::nullopt;
    OperationMarkers markers;
    for (std::size_t i = 0; i < 5; ++i) markers.paths[i] = git_path(workspace, lines[i]);
    return markers;
}

std::optional<OperationKind> OperationMarkers::in_progress() const {
    const auto exists = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    };
    if (exists(paths[0]) || exists(paths[1])) return OperationKind::Rebase;
    if (exists(paths[2])) return OperationKind::Merge;
    if (exists(paths[3])) return OperationKind::CherryPick;
    if (exists(paths[4])) return OperationKind::Revert;
    return std::nullopt;
}

fs::path git_path(const fs::path& workspace, std::string_view text) {
    const fs::path p{std::string(text)};
    return p.is_absolute() ? p : workspace / p;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    fs::path ca = fs::canonical(a, ec);
    if (ec) ca = a;
    fs::path cb = fs::canonical(b, ec);
    if (ec) cb = b;
    return std::equal(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::optional<Layout> probe(const fs::path& workspace, const runner::Git& git) {
    const runner::GitOutput out = git.run({"rev-parse", "--is-inside-work-tree", "--show-toplevel",
                                           "--git-path", "index", "--git-path", "klavora-checkpoint-tmp",
                                           "--git-path", "klavora-restores", "--git-path", "klavora-checkpoint-recent",
                                           "--git-path", "klavora-checkpoint-untracked", "--git-path", "info/attributes",
                                           "--git-path", "rebase-merge", "--git-path", "rebase-apply",
                                           "--git-path", "MERGE_HEAD", "--git-path", "CHERRY_PICK_HEAD",
                                           "--git-path", "REVERT_HEAD"});
    if (out.status != 0) return std::nullopt;
    std::string_view text = out.out;
    if (text.ends_with('\n')) text.remove_suffix(1);
    const auto lines = split_on(text, '\n');
    if (lines.size() < 8) throw unexpected("rev-parse");
    if (lines[0] != "true") return std::nullopt;
    auto markers = OperationMarkers::from_lines(workspace, std::vector<std::string>(lines.begin() + 8, lines.end()));
    if (!markers) throw unexpected("rev-parse");
    Layout layout{.index = git_path(workspace, lines[2]),
                  .tmp = git_path(workspace, lines[3]),
                  .restores = git_path(workspace, lines[4]),
                  .recent = git_path(workspace, lines[5]),
                  .untracked = git_path(workspace, lines[6]),
                  .attributes = git_path(workspace, lines[7]),
                  .markers = std::move(*markers),
                  .outside = std::nullopt};
    if (!same_folder(fs::path(lines[1]), workspace))
        layout.outside = fmt::format("repository root {} is not the workspace {}; refusing to operate outside the workspace",
                                     utf8::lossy(lines[1]), utf8::lossy(workspace.string()));
    return layout;
}

std::optional<std::string> identity_token(pid_t pid) {
    if (pid < 0) return std::nullopt;
    const auto identity = platform::process::start_identity(pid);
    // Read once: the kernel derives btime from the wall clock, which may be stepped later.
    static const std::optional<std::uint64_t> boot = platform::process::boot_time_seconds();
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (!identity || !boot || hz <= 0) return std::nullopt;
    const auto ticks = identity->start_ticks;
    const auto hz_u = static_cast<std::uint64_t>(hz);
    return fmt::format("{}.{:06}", *boot + ticks / hz_u, (ticks % hz_u) * 1000000 / hz_u);
}

std::optional<long long> parse_pid(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 0xFFFFFFFFLL) return std::nullopt;
    return value;
}

bool live_entries(const fs::path& folder, const std::optional<std::string>& skip, bool prune) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
            throw fs::filesystem_error("list restore markers", folder, ec);
        return false;
    }
    bool live = false;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = utf8::lossy(entry.path().filename().string());
        if (skip && name == *skip) continue;
        const auto dash = name.find('-');
        if (dash == std::string::npos) continue;
        const auto pid = parse_pid(std::string_view(name).substr(0, dash));
        if (!pid) continue;
        const std::string_view rest = std::string_view(name).substr(dash + 1);
        const auto last = rest.rfind('-');
        const std::string_view token = last == std::string_view::npos ? rest : rest.substr(0, last);
        if (marker_live(entry.path(), *pid, token)) {
            live = true;
        } else if (prune) {
            fs::remove(entry.path(), ec);
        }
    }
    return live;
}

Scratch Scratch::create(const fs::path& root) {
    fs::create_directories(root);
    clear_stale(root);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = now.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    for (;;) {
        const fs::path path = root / fmt::format("kl-{}-{:x}-{}", ::getpid(), ns, scratch_counter.fetch_add(1));
        if (::mkdir(path.c_str(), 0777) == 0) return Scratch(path);
        if (errno != EEXIST) throw fs::filesystem_error("create scratch folder", path, std::error_code(errno, std::generic_category()));
    }
}

Scratch::~Scratch() {
    if (!path_.empty()) remove_entry(path_);
}

bool make_dir(const fs::path& folder, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) throw std::system_error(EINVAL, std::generic_category(), "invalid input");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw std::system_error(errno, std::generic_category(), folder.string());
    const std::string child(name);
    int err = ::mkdirat(dir, child.c_str(), 0755) == 0 ? 0 : errno;
    if (err == EEXIST) {
        struct stat st {};
        if (::fstatat(dir, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            ::close(dir);
            return false;
        }
    }
    ::close(dir);
    if (err != 0) throw std::system_error(err, std::generic_category(), (folder / child).string());
    return true;
}

bool readable(const fs::path& path) { return ::access(path.c_str(), R_OK) == 0; }

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Volume volume_kind(const fs::path& path) {
    constexpr long kExt4 = 0xEF53, kXfs = 0x58465342, kBtrfs = 0x9123683E, kTmpfs = 0x01021994;
    constexpr long kHfs = 0x4244, kHfsPlus = 0x482b;
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return Volume::Other;
    const auto type = static_cast<long>(static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul);
    if (type == kExt4 || type == kXfs || type == kBtrfs || type == kTmpfs) return Volume::Local;
    return type == kHfs || type == kHfsPlus ? Volume::Hfs : Volume::Other;
}

}  // namespace klavora::checkpointer::snapshot
