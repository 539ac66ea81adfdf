#pragma once
// The blocking file work behind the listing, sibling, image-save and transcript-save commands.

#include "src/ui_commands/fs_commands/fs_rules.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::fs_commands {

// The subfolders and regular files of `folder` (absent or empty: the user data folder), in listing
// order; ".DS_Store" and other kinds of entries are left out. Throws AppError "no such directory: {}"
// or "not a directory: {}".
std::vector<FsEntry> fs_read_dir(const std::optional<std::string>& folder);

// The other 3D model files beside `model`, the ones sharing its stem first, then in path order.
std::vector<std::filesystem::path> scan_siblings(const std::filesystem::path& model);

// The bytes behind an image source: the Base64 payload of a "data:" URL, or a local file. Web
// addresses are refused.
std::string resolve_image_bytes(std::string_view src);

// Replaces `destination` with `bytes` without ever leaving it half written; an existing file keeps
// its permission bits. Throws AppError "write image {}: {}".
void write_image(const std::filesystem::path& destination, std::string_view bytes);

// A lower-case, dash-separated Markdown file name made from the stem of `suggested`.
std::string safe_markdown_filename(std::string_view suggested);
// "<folder>/.<destination file name, at most 213 bytes>.<uuid>.tmp"
std::filesystem::path transcript_temp_path(const std::filesystem::path& folder,
                                           const std::filesystem::path& destination);
// Writes `content` through a synced hidden temporary file beside `destination`, then renames it
// over the destination; on failure nothing is left behind.
void atomic_write_transcript(const std::filesystem::path& destination, std::string_view content);

// Standard Base64 with "=" padding; throws std::runtime_error for anything else (white space too).
std::string decode_base64(std::string_view text);

}  // namespace klavora::fs_commands
