#include "src/ui_commands/fs_commands/dialogs.h"

#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/files.h"

#include <fmt/format.h>
#include <glib.h>

#include <future>
#include <memory>

namespace klavora::fs_commands {
namespace {

std::optional<std::string> given(const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
}

DialogFilter image_filter() { return {"Image", {"png", "jpg", "jpeg", "gif", "webp"}}; }

// A local path for the dialog's answer: an absolute path as it is, a "file:" URI decoded.
std::filesystem::path local_path(const std::string& item) {
    if (item.starts_with('/')) return item;
    GError* error = nullptr;
    gchar* path = g_filename_from_uri(item.c_str(), nullptr, &error);
    if (path == nullptr) {
        std::string text = error ? error->message : "not a local path";
        if (error) g_error_free(error);
        throw std::runtime_error(text);
    }
    std::filesystem::path out(path);
    g_free(path);
    return out;
}

}  // namespace

std::optional<std::filesystem::path> run_dialog(const DialogService& service, DialogRequest request,
                                                std::string_view word) {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    // The promise lives in the callback: when every copy is dropped unanswered, the waiting
    // side sees a broken promise, which is the closed channel.
    service(std::move(request), [answer = std::move(answer)](std::optional<std::string> item) {
        try {
            answer->set_value(std::move(item));
        } catch (const std::future_error&) {
            // Answered twice: the first answer stands.
        }
    });
    std::optional<std::string> item;
    try {
        item = future.get();
    } catch (const std::future_error&) {
        // The service drops the hand-off only when it cannot show a dialog at all.
        throw AppError::other(
            fmt::format("The {} dialog could not be shown: this process has no display to show it on", word));
    }
    if (!item) return std::nullopt;
    try {
        return local_path(*item);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("{} dialog resolve path: {}", word, e.what()));
    }
}

DialogRequest pick_folder_request(const PickFolderArgs& args) {
    return {DialogKind::OpenFolder, given(args.title), given(args.default_path), std::nullopt, {}};
}

DialogRequest pick_image_request(const PickFolderArgs& args) {
    return {DialogKind::OpenFile, std::nullopt, given(args.default_path), std::nullopt, {image_filter()}};
}

DialogRequest pick_project_request(const PickFolderArgs& args, const std::optional<std::string>& home) {
    auto start = given(args.default_path);
    if (!start && home) start = (std::filesystem::path(*home) / "Documents" / "Klavora").string();
    return {DialogKind::OpenFile, std::nullopt, start, std::nullopt, {{"Klavora Project", {"klproject"}}}};
}

DialogRequest pick_executable_request(const PickFolderArgs& args) {
    return {DialogKind::OpenFile, given(args.title), given(args.default_path), std::nullopt, {}};
}

DialogRequest image_save_request(const std::string& suggested_name) {
    return {DialogKind::SaveFile, std::nullopt, std::nullopt, suggested_name, {image_filter()}};
}

DialogRequest transcript_save_request(const std::string& suggested_name) {
    return {DialogKind::SaveFile, std::nullopt, std::nullopt, safe_markdown_filename(suggested_name),
            {{"Markdown", {"md"}}}};
}

}  // namespace klavora::fs_commands
