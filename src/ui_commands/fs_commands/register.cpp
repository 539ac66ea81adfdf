#include "src/ui_commands/fs_commands/register.h"

#include "src/ui_commands/fs_commands/download.h"
#include "src/ui_commands/fs_commands/files.h"
#include "src/ui_commands/fs_commands/fs_rules.h"
#include "src/ui_commands/fs_commands/gtk_dialogs.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace klavora::fs_commands {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

namespace {

Json path_or_null(const std::optional<std::filesystem::path>& path) {
    return path ? Json(path_text(*path)) : Json();
}

std::optional<std::string> home() {
    const char* value = std::getenv("HOME");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

void add_commands(dispatch::CommandTable& t, Options options) {
    auto dialogs = options.dialogs ? options.dialogs : gtk_dialog_service();

    t.add_task_pool("fs_path_kinds", "path kinds worker join: ", [](Call& c) -> PoolJob {
        return [paths = c.arg<std::vector<std::string>>("paths")] { return Json(path_kinds(paths)); };
    });
    t.add_task_pool("download_media", "download_media join: ", [downloads = options.downloads](Call& c) -> PoolJob {
        return [downloads, url = c.arg<std::string>("url"), cwd = c.arg<std::string>("workspaceCwd"),
                type = c.arg<std::optional<std::string>>("mediaType")] {
            return Json(download_media_blocking(url, cwd, type, downloads));
        };
    });
    t.add_inline("fs_read_dir", [](Call& c) -> Json {
        return Json(fs_read_dir(c.arg<std::optional<std::string>>("path")));
    });

    // The open pickers answer the chosen path, or null when the user cancels.
    auto picker = [&t, dialogs](std::string name, std::string word, auto describe) {
        t.add_task(std::move(name), [dialogs, word = std::move(word), describe](Call& c) -> Json {
            return path_or_null(run_dialog(dialogs, describe(c.arg<PickFolderArgs>("args")), word));
        });
    };
    picker("pick_folder", "folder", pick_folder_request);
    picker("pick_image_file", "image", pick_image_request);
    picker("pick_editor_project", "project", [](const PickFolderArgs& a) { return pick_project_request(a, home()); });
    picker("pick_executable_file", "file", pick_executable_request);

    t.add_task("image_save_as", [dialogs](Call& c) -> Json {
        auto args = c.arg<ImageSaveAsArgs>("args");
        auto destination = run_dialog(dialogs, image_save_request(args.suggested_name), "save");
        if (!destination) return Json();
        write_image(*destination, resolve_image_bytes(args.src));
        return path_text(*destination);
    });
    t.add_task("transcript_save_as", [dialogs](Call& c) -> Json {
        auto args = c.arg<TranscriptSaveAsArgs>("args");
        auto destination = run_dialog(dialogs, transcript_save_request(args.suggested_name), "save");
        if (!destination) return Json();
        atomic_write_transcript(*destination, args.content);
        return path_text(*destination);
    });
}

}  // namespace klavora::fs_commands
