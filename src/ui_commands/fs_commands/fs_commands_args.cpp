#include "src/ui_commands/fs_commands/fs_commands_args.h"

using namespace klavora::fs_commands;

KLAVORA_RECORD_SPEC(WriteImageArgs, "WriteImageArgs",
                    {req<&WriteImageArgs::base64>("base64"),
                     req<&WriteImageArgs::ext>("ext"),
                     opt<&WriteImageArgs::workspace_cwd>("workspaceCwd"),
                     opt<&WriteImageArgs::file_name>("fileName")})
KLAVORA_RECORD_SPEC(CopyAttachmentArgs, "CopyAttachmentArgs",
                    {req<&CopyAttachmentArgs::source_path>("sourcePath"),
                     opt<&CopyAttachmentArgs::workspace_cwd>("workspaceCwd"),
                     opt<&CopyAttachmentArgs::file_name>("fileName")})
KLAVORA_RECORD_SPEC(DeleteWorkspaceAttachmentArgs, "DeleteWorkspaceAttachmentArgs",
                    {req<&DeleteWorkspaceAttachmentArgs::path>("path"),
                     req<&DeleteWorkspaceAttachmentArgs::workspace_cwd>("workspaceCwd")})
KLAVORA_RECORD_SPEC(ReadTextAttachmentArgs, "ReadTextAttachmentArgs",
                    {req<&ReadTextAttachmentArgs::path>("path"),
                     opt<&ReadTextAttachmentArgs::max_bytes>("maxBytes")})
KLAVORA_RECORD_SPEC(ReadTextFileArgs, "ReadTextFileArgs",
                    {req<&ReadTextFileArgs::path>("path"),
                     opt<&ReadTextFileArgs::max_bytes>("maxBytes")})
KLAVORA_RECORD_SPEC(QuickLookThumbnailArgs, "QuickLookThumbnailArgs",
                    {req<&QuickLookThumbnailArgs::path>("path"),
                     opt<&QuickLookThumbnailArgs::size>("size"),
                     def<&QuickLookThumbnailArgs::refresh>("refresh")})
KLAVORA_RECORD_SPEC(WriteTextFileArgs, "WriteTextFileArgs",
                    {req<&WriteTextFileArgs::path>("path"),
                     req<&WriteTextFileArgs::content>("content"),
                     req<&WriteTextFileArgs::workspace_cwd>("workspaceCwd")})
KLAVORA_RECORD_SPEC(WriteTextFileCheckedArgs, "WriteTextFileCheckedArgs",
                    {req<&WriteTextFileCheckedArgs::path>("path"),
                     req<&WriteTextFileCheckedArgs::content>("content"),
                     req<&WriteTextFileCheckedArgs::workspace_cwd>("workspaceCwd"),
                     req<&WriteTextFileCheckedArgs::expected_content>("expectedContent")})
KLAVORA_RECORD_SPEC(ImageSaveAsArgs, "ImageSaveAsArgs",
                    {req<&ImageSaveAsArgs::src>("src"),
                     req<&ImageSaveAsArgs::suggested_name>("suggestedName")})
KLAVORA_RECORD_SPEC(TranscriptSaveAsArgs, "TranscriptSaveAsArgs",
                    {req<&TranscriptSaveAsArgs::content>("content"),
                     req<&TranscriptSaveAsArgs::suggested_name>("suggestedName")})
KLAVORA_RECORD_SPEC(PickFolderArgs, "PickFolderArgs",
                    {opt<&PickFolderArgs::default_path>("defaultPath"),
                     opt<&PickFolderArgs::title>("title")})
