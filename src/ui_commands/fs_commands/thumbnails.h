#pragma once
// Thumbnails of workspace files as PNG files in a cache under the application data folder: stills
// of movies and pictures of images made with FFmpeg, and for 3D models the preview image that
// lies beside them. Each (path, size, modification time, pixel size) has its own cache folder, and
// each cache keeps its 255 newest folders besides the one in use.

#include "src/ui_commands/fs_commands/fs_commands_args.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace klavora::fs_commands {

struct QuickLookThumbnailResult {
    std::string path;
};

struct ModelThumbnailResult {
    std::string path, source_path, source_kind;  // "own", "siblingPreview" or "siblingModel"
};

inline constexpr std::size_t kKeptCacheFolders = 255;

// The requested size within 320..2400; 1400 when none is given.
std::uint32_t thumbnail_pixel_size(const std::optional<std::uint32_t>& size);
// Lower-case hexadecimal SHA-256 of the path text, its size, its modification time and the pixel size.
std::string thumbnail_cache_key(const std::string& path_text, std::uint64_t size, std::uint64_t mtime_ms,
                                std::uint32_t pixels);
// Removes the oldest cache folders beyond 255, never `keep`. Never fails.
void prune_thumbnail_cache(const std::filesystem::path& root, const std::filesystem::path& keep);

QuickLookThumbnailResult fs_quicklook_thumbnail_blocking(const QuickLookThumbnailArgs& args);
ModelThumbnailResult fs_model_thumbnail_blocking(const QuickLookThumbnailArgs& args);

}  // namespace klavora::fs_commands
