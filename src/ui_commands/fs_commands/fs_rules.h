#pragma once
// Rules shared by the file commands: the order of directory listings and of sibling files, the
// characters allowed in file names and path segments, the white-space filter of inline image data
// and the classification of paths.

#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::fs_commands {

enum class FsKind { Dir, File };

struct FsEntry {
    std::string name;
    std::string path;
    FsKind kind = FsKind::File;
    bool hidden = false;
};

// {"name", "path", "kind": "dir" | "file", "hidden"}
void to_json(nlohmann::ordered_json& j, const FsEntry& entry);

// Folders first; then by the Unicode lower-cased name, byte by byte; ties keep their order.
void sort_dir_entries(std::vector<FsEntry>& entries);

// The sibling whose file stem equals `reference_stem` first, then path order; stable.
void sort_siblings(std::vector<std::filesystem::path>& siblings, const std::optional<std::string>& reference_stem);

// A safe file name "{name}.{extension}" made from `name` (its own extension dropped), or none
// when nothing usable is left.
std::optional<std::string> sanitise_filename(std::string_view name, std::string_view extension);
// Control characters, "/" and "\" become "_".
std::string sanitise_path_segment(std::string_view segment);

// Inline image data without any Unicode white space, ready for Base64 decoding.
std::string image_bytes_text(std::string_view text);

// The path as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// "file", "dir", or none (relative, missing, unreadable or another kind of node); links followed.
std::optional<std::string> path_kind(const std::string& path);
inline constexpr std::size_t kMaxPathKinds = 256;
// One kind (or null) per path, in order; throws AppError beyond `kMaxPathKinds` paths.
nlohmann::ordered_json path_kinds(const std::vector<std::string>& paths);

}  // namespace klavora::fs_commands
