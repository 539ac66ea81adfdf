#pragma once
// Reading any text file with a size limit and a change stamp, and writing an existing file of a
// workspace, unconditionally or only while it still holds what the caller expects.

#include "src/ui_commands/fs_commands/fs_commands_args.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <variant>

namespace klavora::fs_commands {

inline constexpr std::uint64_t kDefaultReadLimit = 5242880;

struct TextRead {
    std::string content;
    std::int64_t mtime_ms = 0;
    std::uint64_t size = 0;
};
struct BinaryRead {
    std::int64_t mtime_ms = 0;
    std::uint64_t size = 0;
    std::optional<std::string> mime_type;
};
struct TooLarge {
    std::uint64_t size = 0;
    std::int64_t mtime_ms = 0;
    std::uint64_t max_bytes = 0;
};
using FileReadResult = std::variant<TextRead, BinaryRead, TooLarge>;
// {"kind": "text" | "binary" | "tooLarge", then the variant's fields in snake case}
nlohmann::ordered_json to_json_value(const FileReadResult& r);

struct Saved {};
struct Conflict {
    FileReadResult current;
};
using CheckedTextWriteResult = std::variant<Saved, Conflict>;
nlohmann::ordered_json to_json_value(const CheckedTextWriteResult& r);

// Milliseconds since the epoch; 0 before the epoch.
std::int64_t metadata_mtime_ms(const struct stat& st);
std::optional<std::string> mime_from_ext(const std::filesystem::path& path);

FileReadResult fs_read_text_file(const ReadTextFileArgs& args);
// The canonical target, inside the canonical workspace folder, and a regular file.
std::filesystem::path resolve_edit_target(const std::string& workspace_cwd, const std::string& target);
FileReadResult fs_write_text_file(const WriteTextFileArgs& args);
CheckedTextWriteResult fs_write_text_file_checked(const WriteTextFileCheckedArgs& args);

bool fs_path_exists(const std::string& path);
std::string fs_default_dir();

}  // namespace klavora::fs_commands
