#include "src/ui_commands/fs_commands/thumbnails.h"

#include "platform/fs/fs.h"
#include "platform/media/ffmpeg/png_still.h"
#include "platform/media/media_error.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"
#include "src/ui_commands/fs_commands/fs_rules.h"
#include "src/ui_commands/fs_commands/text_files.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;
constexpr std::uint32_t kMinPixels = 320, kMaxPixels = 2400, kDefaultPixels = 1400;
constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};


template <class T>
void append_le(std::string& out, T value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) {
        out += static_cast<char>(i < sizeof(T) ? static_cast<unsigned char>(value & 0xFF) : 0);
        if (i < sizeof(T)) value = static_cast<T>(value >> (sizeof(T) > 1 ? 8 : 0));
    }
}

stdfs::path cache_root(const char* name) {
    try {
        return app_home::app_data() / "cache" / name;
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
}

struct Entry {
    stdfs::path folder;
    stdfs::path output;
};

// The cache folder of a file at a pixel size, created, with the cache pruned around it.
Entry cache_entry(const char* cache, const std::string& path, const struct stat& st, std::uint32_t pixels,
                  const char* fallback_name) {
    auto key = thumbnail_cache_key(path_text(path), static_cast<std::uint64_t>(st.st_size),
                                   static_cast<std::uint64_t>(metadata_mtime_ms(st)), pixels);
    auto root = cache_root(cache);
    auto folder = root / key;
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) throw AppError::other(fmt::format("create {}: {}", folder.string(), ec.message()));
    prune_thumbnail_cache(root, folder);
    auto name = stdfs::path(path).filename().string();
    if (name.empty() || !utf8::valid(name)) name = fallback_name;
    return {folder, folder / (name + ".png")};
}

struct stat regular_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw AppError::other(fmt::format("not a regular file: {}", path));
    return st;
}

void publish(const stdfs::path& output, const std::string& png) {
    try {
        platform::fs::atomic_write(output, png, 0644);
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("write {}: {}", output.string(), e.code().message()));
    }
}

bool is_png(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), 8);
    return in.gcount() == 8 && std::equal(std::begin(head), std::end(head), std::begin(kPngSignature));
}

std::optional<stdfs::path> preview_beside(const stdfs::path& model) {
    std::optional<stdfs::path> found;
    std::error_code ec;
    for (stdfs::directory_iterator it(model.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        std::string lower(name);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::error_code type_ec;
        if (lower == "preview.png" && it->path() != model && stdfs::is_regular_file(it->path(), type_ec)) found = it->path();
    }
    return found;
}

}  // namespace

std::uint32_t thumbnail_pixel_size(const std::optional<std::uint32_t>& size) {
    return size ? std::clamp(*size, kMinPixels, kMaxPixels) : kDefaultPixels;
}

std::string thumbnail_cache_key(const std::string& path_text, std::uint64_t size, std::uint64_t mtime_ms,
                                std::uint32_t pixels) {
    std::string bytes = path_text;
    append_le(bytes, size, 8);
    append_le(bytes, mtime_ms, 16);  // an unsigned 128-bit value whose high half is zero
    append_le(bytes, pixels, 4);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

void prune_thumbnail_cache(const stdfs::path& root, const stdfs::path& keep) {
    std::vector<std::pair<stdfs::file_time_type, stdfs::path>> folders;
    std::error_code ec;
    for (stdfs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!stdfs::is_directory(it->path(), e) || it->path() == keep) continue;
        auto when = stdfs::last_write_time(it->path(), e);
        folders.emplace_back(e ? stdfs::file_time_type::min() : when, it->path());
    }
    if (folders.size() <= kKeptCacheFolders) return;
    std::stable_sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < folders.size() - kKeptCacheFolders; ++i) {
        std::error_code ignored;
        stdfs::remove_all(folders[i].second, ignored);
    }
}

QuickLookThumbnailResult fs_quicklook_thumbnail_blocking(const QuickLookThumbnailArgs& args) {
    auto st = regular_file(args.path);
    auto pixels = thumbnail_pixel_size(args.size);
    auto entry = cache_entry("quicklook", args.path, st, pixels, "preview");
    std::error_code ec;
    if (stdfs::is_regular_file(entry.output, ec)) return {path_text(entry.output)};
    std::string png;
    try {
        png = platform::media::ffmpeg::png_still(args.path, static_cast<int>(pixels));
    } catch (const platform::media::MediaError& e) {
        throw AppError::other(fmt::format("no preview of this file is available on this system: {}", e.what()));
    }
    publish(entry.output, png);
    return {path_text(entry.output)};
}

ModelThumbnailResult fs_model_thumbnail_blocking(const QuickLookThumbnailArgs& args) {
    regular_file(args.path);
    // No library on this system draws 3D models; a preview image beside the model stands in.
    if (auto preview = preview_beside(args.path); preview && is_png(*preview)) {
        auto text = path_text(*preview);
        return {text, text, "siblingPreview"};
    }
    throw AppError::other(
        "3D model previews are not available on this system, and the folder holds no preview image (preview.png).");
}

}  // namespace klavora::fs_commands
