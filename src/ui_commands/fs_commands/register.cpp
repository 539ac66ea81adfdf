#include "src/ui_commands/fs_commands/register.h"

#include "src/ui_commands/fs_commands/download.h"
#include "src/ui_commands/fs_commands/files.h"
#include "src/ui_commands/fs_commands/fs_rules.h"
#include "src/ui_commands/fs_commands/gtk_dialogs.h"
#include "src/ui_commands/code_editors/desktop.h"
#include "src/ui_commands/fs_commands/attachments.h"
#include "src/ui_commands/fs_commands/context_files.h"
#include "src/ui_commands/fs_commands/path_access.h"
#include "src/ui_commands/fs_commands/text_files.h"
#include "src/ui_commands/fs_commands/thumbnails.h"
#include "src/ui_commands/fs_commands/transcript_exports.h"
#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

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

// Files change only inside a workspace folder the application owns.
void require_known(const workspace_folders::FolderCheck& check, const std::string& folder) {
    if (!workspace_folders::is_known(check, db::Db(), folder))
        throw AppError::other(fmt::format("not a workspace folder: {}", folder));
}

void require_known_if_named(const workspace_folders::FolderCheck& check, const std::optional<std::string>& folder) {
    if (folder && !utf8::trim(*folder).empty()) require_known(check, *folder);
}

Json plan_json(const PlanEntry& e) {
    return Json{{"relPath", e.rel_path}, {"title", e.title}, {"slug", e.slug}, {"updatedAt", e.updated_at}};
}

std::optional<std::string> home() {
    const char* value = std::getenv("HOME");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// A dialog's answer, remembered as chosen by the user so the page may name it afterwards.
std::optional<std::filesystem::path> choose(const DialogService& dialogs, ChosenPaths& chosen, DialogRequest request,
                                            std::string_view word) {
    auto path = run_dialog(dialogs, std::move(request), word);
    if (path) chosen.add(*path);
    return path;
}

void add_workspace_file_commands(dispatch::CommandTable& t, const PathAccess& access) {
    const auto& known = access.known;
    t.add_inline("fs_read_text_file", [access](Call& c) -> Json {
        auto a = c.arg<ReadTextFileArgs>("args");
        a.path = access.workspace_file(a.path, "fs_read_text_file").string();
        return to_json_value(fs_read_text_file(a));
    });
    t.add_inline("fs_write_text_file", [known](Call& c) -> Json {
        auto a = c.arg<WriteTextFileArgs>("args");
        require_known(known, a.workspace_cwd);
        return to_json_value(fs_write_text_file(a));
    });
    t.add_inline("fs_write_text_file_checked", [known](Call& c) -> Json {
        auto a = c.arg<WriteTextFileCheckedArgs>("args");
        require_known(known, a.workspace_cwd);
        return to_json_value(fs_write_text_file_checked(a));
    });
    t.add_inline("fs_path_exists", [](Call& c) -> Json { return fs_path_exists(c.arg<std::string>("path")); });
    t.add_inline("fs_default_dir", [](Call&) -> Json { return fs_default_dir(); });
    t.add_inline("open_in_finder", [access](Call& c) -> Json {
        auto path = c.arg<std::string>("path");
        auto reveal = c.arg<std::optional<bool>>("reveal").value_or(false);
        if (!fs_path_exists(path)) throw AppError::other(fmt::format("path does not exist: {}", path));
        auto absolute = path_text(access.user_file(path, "open_in_finder"));
        reveal ? code_editors::desktop::reveal(absolute) : code_editors::desktop::open_default(absolute);
        return Json();
    });
    t.add_inline("open_in_terminal", [access](Call& c) -> Json {
        auto path = c.arg<std::string>("path");
        if (!fs_path_exists(path)) throw AppError::other(fmt::format("path does not exist: {}", path));
        path = access.user_file(path, "open_in_terminal").string();
        std::error_code ec;
        auto folder = std::filesystem::is_directory(path, ec) ? std::filesystem::path(path) : std::filesystem::path(path).parent_path();
        code_editors::desktop::open_terminal(folder.empty() ? "." : folder.string());
        return Json();
    });
    t.add_inline("system_finder_icon_data_url", [](Call&) -> Json {
        return code_editors::desktop::theme_icon_data_url({"system-file-manager", "org.gnome.Nautilus", "folder"}, 64,
                                                          "File manager icon");
    });

    t.add_inline("fs_copy_attachment", [access](Call& c) -> Json {
        auto a = c.arg<CopyAttachmentArgs>("args");
        require_known_if_named(access.known, a.workspace_cwd);
        a.source_path = access.user_file(a.source_path, "fs_copy_attachment").string();
        auto r = fs_copy_attachment(a);
        return Json{{"path", r.path}, {"bytes", r.bytes}};
    });
    t.add_inline("fs_write_attachment", [known](Call& c) -> Json {
        auto a = c.arg<WriteImageArgs>("args");
        require_known_if_named(known, a.workspace_cwd);
        return fs_write_attachment(a);
    });
    t.add_inline("fs_read_text_attachment", [access](Call& c) -> Json {
        auto a = c.arg<ReadTextAttachmentArgs>("args");
        a.path = access.user_file(a.path, "fs_read_text_attachment").string();
        auto text = fs_read_text_attachment(a);
        return text ? Json(*text) : Json();
    });
    t.add_inline("fs_delete_workspace_attachment", [known](Call& c) -> Json {
        auto a = c.arg<DeleteWorkspaceAttachmentArgs>("args");
        require_known(known, a.workspace_cwd);
        fs_delete_workspace_attachment(a);
        return Json();
    });
    t.add_inline("fs_delete_cached_paste", [](Call& c) -> Json {
        fs_delete_cached_paste(c.arg<std::string>("path"));
        return Json();
    });

    t.add_inline("list_plans", [known](Call& c) -> Json {
        auto cwd = c.arg<std::string>("cwd");
        require_known(known, cwd);
        Json out = Json::array();
        for (const auto& e : list_plans(cwd)) out.push_back(plan_json(e));
        return out;
    });
    t.add_inline("save_plan", [known](Call& c) -> Json {
        auto cwd = c.arg<std::string>("cwd");
        auto content = c.arg<std::string>("content");
        require_known(known, cwd);
        return save_plan(cwd, content);
    });
    t.add_inline("save_action_prompt", [known](Call& c) -> Json {
        auto cwd = c.arg<std::string>("cwd");
        auto slug = c.arg<std::string>("slug");
        auto content = c.arg<std::string>("content");
        require_known(known, cwd);
        return save_action_prompt(cwd, slug, content);
    });
    t.add_inline("save_action_file", [known](Call& c) -> Json {
        auto cwd = c.arg<std::string>("cwd");
        auto filename = c.arg<std::string>("filename");
        auto content = c.arg<std::string>("content");
        require_known(known, cwd);
        return save_action_file(cwd, filename, content);
    });
    t.add_inline("save_transcript", [known](Call& c) -> Json {
        auto cwd = c.arg<std::string>("cwd");
        auto id = c.arg<std::string>("id");
        auto content = c.arg<std::string>("content");
        require_known(known, cwd);
        return save_transcript(cwd, id, content);
    });
    t.add_inline("copy_context_contents", [known](Call& c) -> Json {
        auto source = c.arg<std::string>("sourceCwd");
        auto dest = c.arg<std::string>("destCwd");
        require_known(known, source);
        require_known(known, dest);
        return copy_context_contents(source, dest);
    });

    auto thumbnail_args = [access](Call& c, std::string_view label) {
        auto a = c.arg<QuickLookThumbnailArgs>("args");
        a.path = access.user_file(a.path, label).string();
        return a;
    };
    t.add_task_pool("fs_quicklook_thumbnail", "quicklook worker join: ", [thumbnail_args](Call& c) -> PoolJob {
        return [a = thumbnail_args(c, "fs_quicklook_thumbnail")] {
            return Json{{"path", fs_quicklook_thumbnail_blocking(a).path}};
        };
    });
    t.add_task_pool("fs_model_thumbnail", "model thumbnail worker join: ", [thumbnail_args](Call& c) -> PoolJob {
        return [a = thumbnail_args(c, "fs_model_thumbnail")] {
            auto r = fs_model_thumbnail_blocking(a);
            return Json{{"path", r.path}, {"sourcePath", r.source_path}, {"sourceKind", r.source_kind}};
        };
    });
}

void add_export_commands(dispatch::CommandTable& t, DialogService dialogs, std::shared_ptr<ChosenPaths> chosen) {
    t.add_task("transcript_export_open", [dialogs, chosen](Call& c) -> Json {
        auto destination = choose(dialogs, *chosen, transcript_save_request(c.arg<std::string>("suggestedName")), "save");
        if (!destination) return Json();
        auto opened = transcript_export_open(*destination);
        return Json{{"exportId", opened.export_id}, {"path", opened.path}};
    });
    t.add_task("transcript_export_write", [](Call& c) -> Json {
        auto id = c.arg<std::string>("exportId");
        transcript_export_write(id, c.arg<std::string>("chunk"));
        return Json();
    });
    t.add_task("transcript_export_finish", [](Call& c) -> Json { return transcript_export_finish(c.arg<std::string>("exportId")); });
    t.add_task("transcript_export_abort", [](Call& c) -> Json {
        transcript_export_abort(c.arg<std::string>("exportId"));
        return Json();
    });
}

}  // namespace

void add_commands(dispatch::CommandTable& t, Options options) {
    auto dialogs = options.dialogs ? options.dialogs : gtk_dialog_service();
    PathAccess access{options.known_folder};
    add_workspace_file_commands(t, access);
    add_export_commands(t, dialogs, access.chosen);

    t.add_task_pool("fs_path_kinds", "path kinds worker join: ", [](Call& c) -> PoolJob {
        return [paths = c.arg<std::vector<std::string>>("paths")] { return Json(path_kinds(paths)); };
    });
    t.add_task_pool("download_media", "download_media join: ", [downloads = options.downloads, access](Call& c) -> PoolJob {
        auto cwd = c.arg<std::string>("workspaceCwd");
        if (!utf8::trim(cwd).empty())
            workspace_folders::require_known_folder(access.known, db::Db(), cwd, "download_media");
        return [downloads, url = c.arg<std::string>("url"), cwd,
                type = c.arg<std::optional<std::string>>("mediaType")] {
            return Json(download_media_blocking(url, cwd, type, downloads));
        };
    });
    t.add_inline("fs_read_dir", [access](Call& c) -> Json {
        auto path = c.arg<std::optional<std::string>>("path");
        if (path && !path->empty()) access.require_listable(*path, "fs_read_dir");
        return Json(fs_read_dir(path));
    });

    // The open pickers answer the chosen path, or null when the user cancels.
    auto chosen = access.chosen;
    auto picker = [&t, dialogs, chosen](std::string name, std::string word, auto describe) {
        t.add_task(std::move(name), [dialogs, chosen, word = std::move(word), describe](Call& c) -> Json {
            return path_or_null(choose(dialogs, *chosen, describe(c.arg<PickFolderArgs>("args")), word));
        });
    };
    picker("pick_folder", "folder", pick_folder_request);
    picker("pick_image_file", "image", pick_image_request);
    picker("pick_editor_project", "project", [](const PickFolderArgs& a) { return pick_project_request(a, home()); });
    picker("pick_executable_file", "file", pick_executable_request);

    t.add_task("image_save_as", [dialogs, access](Call& c) -> Json {
        auto args = c.arg<ImageSaveAsArgs>("args");
        auto destination = choose(dialogs, *access.chosen, image_save_request(args.suggested_name), "save");
        if (!destination) return Json();
        // A local source is read like any file the page names; data URLs carry their own bytes.
        if (!args.src.starts_with("data:") && !args.src.starts_with("http://") && !args.src.starts_with("https://"))
            args.src = access.user_file(args.src, "image_save_as").string();
        write_image(*destination, resolve_image_bytes(args.src));
        return path_text(*destination);
    });
    t.add_task("transcript_save_as", [dialogs, chosen](Call& c) -> Json {
        auto args = c.arg<TranscriptSaveAsArgs>("args");
        auto destination = choose(dialogs, *chosen, transcript_save_request(args.suggested_name), "save");
        if (!destination) return Json();
        atomic_write_transcript(*destination, args.content);
        return path_text(*destination);
    });
}

}  // namespace klavora::fs_commands
