#pragma once
// Attached files and pasted images: copies kept under a safe, unique name in the workspace's
// .context/attachments folder, or in the paste cache when no workspace is named.

#include "src/ui_commands/fs_commands/fs_commands_args.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace klavora::fs_commands {

struct CopyAttachmentResult {
    std::string path;
    std::uint64_t bytes = 0;
};

inline constexpr std::uint64_t kDefaultAttachmentReadLimit = 524288;

// Leading dots dropped, lower-cased; 1 to 8 ASCII letters or digits, else "bin".
std::string sanitise_ext(std::string_view ext);
std::filesystem::path paste_cache_dir();
std::filesystem::path attachments_dir(const std::string& workspace_cwd);

CopyAttachmentResult fs_copy_attachment(const CopyAttachmentArgs& args);
std::string fs_write_attachment(const WriteImageArgs& args);
std::optional<std::string> fs_read_text_attachment(const ReadTextAttachmentArgs& args);
// Deletes only a regular file strictly inside the folder; anything else succeeds doing nothing.
void fs_delete_workspace_attachment(const DeleteWorkspaceAttachmentArgs& args);
void fs_delete_cached_paste(const std::string& path);

}  // namespace klavora::fs_commands
