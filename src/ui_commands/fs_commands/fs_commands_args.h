#pragma once
// Argument records of the file commands: attachments, workspace text files, thumbnails, save
// dialogs and pickers. Paths are taken as sent; what a path may name is the command's check.

#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::fs_commands {

using OptText = std::optional<std::string>;

struct WriteImageArgs {
    std::string base64;
    std::string ext;
    OptText workspace_cwd;
    OptText file_name;
};

struct CopyAttachmentArgs {
    std::string source_path;
    OptText workspace_cwd;
    OptText file_name;
};

struct DeleteWorkspaceAttachmentArgs {
    std::string path;
    std::string workspace_cwd;
};

struct ReadTextAttachmentArgs {
    std::string path;
    std::optional<std::uint64_t> max_bytes;
};

struct ReadTextFileArgs {
    std::string path;
    std::optional<std::uint64_t> max_bytes;
};

struct QuickLookThumbnailArgs {
    std::string path;
    std::optional<std::uint32_t> size;
    bool refresh = false;
};

struct WriteTextFileArgs {
    std::string path;
    std::string content;
    std::string workspace_cwd;
};

struct WriteTextFileCheckedArgs {
    std::string path;
    std::string content;
    std::string workspace_cwd;
    std::string expected_content;
};

struct ImageSaveAsArgs {
    std::string src;
    std::string suggested_name;
};

struct TranscriptSaveAsArgs {
    std::string content;
    std::string suggested_name;
};

struct PickFolderArgs {
    OptText default_path;
    OptText title;
};

}  // namespace klavora::fs_commands

KLAVORA_DECODE_RECORD(klavora::fs_commands::WriteImageArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::CopyAttachmentArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::DeleteWorkspaceAttachmentArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::ReadTextAttachmentArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::ReadTextFileArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::QuickLookThumbnailArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::WriteTextFileArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::WriteTextFileCheckedArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::ImageSaveAsArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::TranscriptSaveAsArgs);
KLAVORA_DECODE_RECORD(klavora::fs_commands::PickFolderArgs);
