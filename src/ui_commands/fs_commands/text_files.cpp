#include "src/ui_commands/fs_commands/text_files.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"
#include "src/ui_commands/fs_commands/fs_rules.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <system_error>
#include <unistd.h>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

bool is_regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void write_whole(const stdfs::path& target, const std::string& content) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw AppError::other(fmt::format("write {}: {}", target.string(), errno_text(errno)));
    std::string_view rest(content);
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            throw AppError::other(fmt::format("write {}: {}", target.string(), errno_text(e)));
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

}  // namespace

nlohmann::ordered_json to_json_value(const FileReadResult& r) {
    if (auto* t = std::get_if<TextRead>(&r))
        return {{"kind", "text"}, {"content", t->content}, {"mtime_ms", t->mtime_ms}, {"size", t->size}};
    if (auto* b = std::get_if<BinaryRead>(&r))
        return {{"kind", "binary"}, {"mtime_ms", b->mtime_ms}, {"size", b->size},
                {"mime_type", b->mime_type ? nlohmann::ordered_json(*b->mime_type) : nlohmann::ordered_json(nullptr)}};
    const auto& l = std::get<TooLarge>(r);
    return {{"kind", "tooLarge"}, {"size", l.size}, {"mtime_ms", l.mtime_ms}, {"max_bytes", l.max_bytes}};
}

nlohmann::ordered_json to_json_value(const CheckedTextWriteResult& r) {
    if (std::holds_alternative<Saved>(r)) return {{"kind", "saved"}};
    return {{"kind", "conflict"}, {"current", to_json_value(std::get<Conflict>(r).current)}};
}

std::int64_t metadata_mtime_ms(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

std::optional<std::string> mime_from_ext(const stdfs::path& path) {
    auto name = path.filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    auto ext = utf8::lower(utf8::lossy(name.substr(dot + 1)));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"png", "image/png"},   {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
        {"webp", "image/webp"}, {"svg", "image/svg+xml"},   {"pdf", "application/pdf"},  {"mp4", "video/mp4"},
        {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"mp3", "audio/mpeg"},       {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},   {"aac", "audio/aac"},       {"flac", "audio/flac"}};
    for (const auto& [e, type] : kTypes)
        if (ext == e) return std::string(type);
    return std::nullopt;
}

FileReadResult fs_read_text_file(const ReadTextFileArgs& args) {
    const auto& path = args.path;
    if (!is_regular(path)) throw AppError::other(fmt::format("not a regular file: {}", path));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw AppError::other(fmt::format("stat {}: {}", path, errno_text(errno)));
    const auto mtime = metadata_mtime_ms(st);
    const std::uint64_t limit = args.max_bytes.value_or(kDefaultReadLimit);
    const auto length = static_cast<std::uint64_t>(st.st_size);
    if (limit < length) return TooLarge{length, mtime, limit};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw AppError::other(fmt::format("open {}: {}", path, errno_text(errno)));
    const std::uint64_t want = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(length, 65536)));
    char buffer[65536];
    while (bytes.size() < want) {
        auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, want - bytes.size()));
        ssize_t n = ::read(fd, buffer, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            throw AppError::other(fmt::format("read {}: {}", path, errno_text(e)));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (bytes.size() > limit) {
        if (::stat(path.c_str(), &st) != 0) throw AppError::other(fmt::format("stat {}: {}", path, errno_text(errno)));
        return TooLarge{std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), bytes.size()), metadata_mtime_ms(st),
                        limit};
    }
    const std::uint64_t read = bytes.size();
    if (utf8::valid(bytes)) return TextRead{std::move(bytes), mtime, read};
    return BinaryRead{mtime, read, mime_from_ext(path)};
}

stdfs::path resolve_edit_target(const std::string& workspace_cwd, const std::string& target) {
    std::error_code ec;
    auto root = stdfs::canonical(workspace_cwd, ec);
    if (ec) throw AppError::other(fmt::format("resolve workspace cwd: {}", ec.message()));
    auto file = stdfs::canonical(target, ec);
    if (ec) throw AppError::other(fmt::format("resolve target: {}", ec.message()));
    auto rel = file.lexically_relative(root);
    if (rel.empty() || rel.begin()->string() == "..") throw AppError::other("refusing to write outside the workspace");
    if (!is_regular(file.string())) throw AppError::other(fmt::format("not a regular file: {}", file.string()));
    return file;
}

FileReadResult fs_write_text_file(const WriteTextFileArgs& args) {
    auto target = resolve_edit_target(args.workspace_cwd, args.path);
    write_whole(target, args.content);
    return fs_read_text_file({target.string(), std::nullopt});
}

CheckedTextWriteResult fs_write_text_file_checked(const WriteTextFileCheckedArgs& args) {
    auto target = resolve_edit_target(args.workspace_cwd, args.path);
    auto current = fs_read_text_file({target.string(), std::nullopt});
    auto* text = std::get_if<TextRead>(&current);
    if (!text || text->content != args.expected_content) return Conflict{std::move(current)};
    write_whole(target, args.content);
    return Saved{};
}

bool fs_path_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::string fs_default_dir() {
    try {
        return path_text(app_home::user_data());
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
}

}  // namespace klavora::fs_commands
