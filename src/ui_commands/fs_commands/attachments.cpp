#include "src/ui_commands/fs_commands/attachments.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"
#include "src/ui_commands/fs_commands/files.h"
#include "src/ui_commands/fs_commands/fs_rules.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

bool named(const std::optional<std::string>& workspace_cwd) {
    return workspace_cwd && !utf8::trim(*workspace_cwd).empty();
}

stdfs::path target_dir(const std::optional<std::string>& workspace_cwd) {
    return named(workspace_cwd) ? attachments_dir(*workspace_cwd) : paste_cache_dir();
}

std::uint64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void ensure_dir(const stdfs::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return;
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    if (ec) throw AppError::other(fmt::format("create attachments dir {}: {}", dir.string(), ec.message()));
}

struct Claim {
    stdfs::path path;
    int fd = -1;
};

// Creates the first free name: "name.ext", then "name-2.ext", "name-3.ext" ...
Claim claim_unique(const stdfs::path& dir, const std::string& file_name) {
    auto dot = file_name.rfind('.');
    std::string stem = file_name, suffix;
    if (dot != std::string::npos && dot > 0) {
        stem = file_name.substr(0, dot);
        suffix = file_name.substr(dot);
    }
    for (std::uint64_t n = 1;; ++n) {
        auto candidate = dir / (n == 1 ? file_name : fmt::format("{}-{}{}", stem, n, suffix));
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return {candidate, fd};
        if (errno != EEXIST) throw AppError::other(fmt::format("create attachment {}: {}", candidate.string(), errno_text(errno)));
    }
}

bool inside_strictly(const stdfs::path& dir, const stdfs::path& file) {
    auto rel = file.lexically_relative(dir);
    return !rel.empty() && rel != "." && rel.begin()->string() != "..";
}

void delete_inside(const std::optional<stdfs::path>& folder, const std::string& path) {
    if (!folder) return;
    std::error_code ec;
    auto dir = stdfs::canonical(*folder, ec);
    if (ec) return;
    auto file = stdfs::canonical(path, ec);
    if (ec || !inside_strictly(dir, file) || !stdfs::is_regular_file(file, ec)) return;
    if (::unlink(file.c_str()) != 0) throw AppError::other(fmt::format("delete {}: {}", file.string(), errno_text(errno)));
}

}  // namespace

std::string sanitise_ext(std::string_view ext) {
    while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    auto lower = utf8::lower(ext);
    if (lower.empty() || lower.size() > 8) return "bin";
    for (char c : lower)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "bin";
    return lower;
}

stdfs::path paste_cache_dir() {
    try {
        return app_home::app_data() / "cache" / "pastes";
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
}

stdfs::path attachments_dir(const std::string& workspace_cwd) { return stdfs::path(workspace_cwd) / ".context" / "attachments"; }

CopyAttachmentResult fs_copy_attachment(const CopyAttachmentArgs& a) {
    struct stat st {};
    if (::stat(a.source_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw AppError::other(fmt::format("source is not a regular file: {}", a.source_path));
    auto dir = target_dir(a.workspace_cwd);
    stdfs::path source(a.source_path);
    std::string wished = (a.file_name && !utf8::trim(*a.file_name).empty()) ? *a.file_name : path_text(source.filename());
    if (wished.empty()) wished = "attachment";
    auto ext_of = [](const std::string& name) -> std::string {
        auto dot = name.rfind('.');
        return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
    };
    std::string ext;
    if (auto e = ext_of(wished); !e.empty()) ext = sanitise_ext(e);
    else if (auto s = ext_of(path_text(source.filename())); !s.empty()) ext = sanitise_ext(s);
    else ext = "bin";
    auto file_name = sanitise_filename(wished, ext).value_or(fmt::format("attachment-{}.{}", now_ms(), ext));
    ensure_dir(dir);
    auto claim = claim_unique(dir, file_name);
    ::close(claim.fd);
    std::error_code ec;
    stdfs::copy_file(source, claim.path, stdfs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::error_code ignored;
        stdfs::remove(claim.path, ignored);
        throw AppError::other(fmt::format("copy {} \u2192 {}: {}", a.source_path, claim.path.string(), ec.message()));
    }
    return {path_text(claim.path), static_cast<std::uint64_t>(stdfs::file_size(claim.path, ec))};
}

std::string fs_write_attachment(const WriteImageArgs& a) {
    auto ext = sanitise_ext(a.ext);
    auto dir = target_dir(a.workspace_cwd);
    ensure_dir(dir);
    std::string bytes;
    try {
        bytes = decode_base64(a.base64);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("base64 decode: {}", e.what()));
    }
    std::optional<std::string> name = a.file_name ? sanitise_filename(*a.file_name, ext) : std::nullopt;
    auto claim = claim_unique(dir, name.value_or(fmt::format("paste-{}.{}", now_ms(), ext)));
    std::string_view rest(bytes);
    while (!rest.empty()) {
        ssize_t n = ::write(claim.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(claim.fd);
            ::unlink(claim.path.c_str());
            throw AppError::other(fmt::format("write attachment {}: {}", claim.path.string(), errno_text(e)));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(claim.fd);
    return path_text(claim.path);
}

std::optional<std::string> fs_read_text_attachment(const ReadTextAttachmentArgs& a) {
    struct stat st {};
    if (::stat(a.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw AppError::other(fmt::format("not a regular file: {}", a.path));
    const auto limit = a.max_bytes.value_or(kDefaultAttachmentReadLimit);
    if (limit < static_cast<std::uint64_t>(st.st_size)) return std::nullopt;
    std::string bytes;
    try {
        bytes = platform::fs::read_file(a.path, static_cast<std::size_t>(std::min<std::uint64_t>(limit, SIZE_MAX)));
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("read {}: {}", a.path, e.code().message()));
    }
    if (!utf8::valid(bytes)) return std::nullopt;
    return bytes;
}

void fs_delete_workspace_attachment(const DeleteWorkspaceAttachmentArgs& a) {
    delete_inside(attachments_dir(a.workspace_cwd), a.path);
}

void fs_delete_cached_paste(const std::string& path) { delete_inside(paste_cache_dir(), path); }

}  // namespace klavora::fs_commands
