#pragma once
// File dialogs from commands: what each picker asks for, and the hand-off that shows a dialog
// where dialogs live (the main thread) and waits for the user's answer.

#include "src/ui_commands/fs_commands/fs_commands_args.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::fs_commands {

enum class DialogKind { OpenFile, OpenFolder, SaveFile };

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogRequest {
    DialogKind kind = DialogKind::OpenFile;
    std::optional<std::string> title;
    std::optional<std::string> starting_folder;
    std::optional<std::string> file_name;
    std::vector<DialogFilter> filters;
};

// Called once with the chosen item (a local path or a URI), or with none when the user cancels.
// Dropping it uncalled ends the hand-off without an answer.
using DialogDone = std::function<void(std::optional<std::string>)>;
// Shows the dialog and returns at once; `done` may be called from any thread.
using DialogService = std::function<void(DialogRequest, DialogDone)>;

// Shows the dialog through `service` and waits for it. `word` names the dialog in the failure
// texts ("{word} dialog channel: {}", "{word} dialog resolve path: {}"). None when cancelled.
std::optional<std::filesystem::path> run_dialog(const DialogService& service, DialogRequest request,
                                                std::string_view word);

DialogRequest pick_folder_request(const PickFolderArgs& args);
DialogRequest pick_image_request(const PickFolderArgs& args);
// Without a default path it starts in "Documents/Klavora" under `home`, when there is a home.
DialogRequest pick_project_request(const PickFolderArgs& args, const std::optional<std::string>& home);
DialogRequest pick_executable_request(const PickFolderArgs& args);
DialogRequest image_save_request(const std::string& suggested_name);
DialogRequest transcript_save_request(const std::string& suggested_name);

}  // namespace klavora::fs_commands
