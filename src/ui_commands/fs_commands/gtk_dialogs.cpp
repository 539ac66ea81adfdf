#include "src/ui_commands/fs_commands/gtk_dialogs.h"

#include "src/base/logging/logging.h"

#include <gtk/gtk.h>

#include <memory>

namespace klavora::fs_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::fs_commands";

struct Pending {
    DialogDone done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::string> item;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* uri = gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(dialog))) {
            item = uri;
            g_free(uri);
        }
    }
    g_object_unref(dialog);
    // An accepted dialog without an item leaves the hand-off unanswered rather than cancelled.
    if (item || response != GTK_RESPONSE_ACCEPT) pending->done(std::move(item));
}

void show(const DialogRequest& request, DialogDone done) {
    if (gdk_display_get_default() == nullptr) {
        logging::warn(kLogTarget, "file dialog needs a display", {});
        return;
    }
    GtkFileChooserAction action = request.kind == DialogKind::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : request.kind == DialogKind::SaveFile ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = request.title ? request.title->c_str() : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title, nullptr, action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (request.kind == DialogKind::SaveFile) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.starting_folder) gtk_file_chooser_set_current_folder(chooser, request.starting_folder->c_str());
    if (request.file_name) gtk_file_chooser_set_current_name(chooser, request.file_name->c_str());
    for (const auto& f : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

DialogService gtk_dialog_service() {
    return [](DialogRequest request, DialogDone done) {
        auto* job = new std::pair<DialogRequest, DialogDone>(std::move(request), std::move(done));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* j = static_cast<std::pair<DialogRequest, DialogDone>*>(data);
                show(j->first, std::move(j->second));
                return G_SOURCE_REMOVE;
            },
            job, [](gpointer data) { delete static_cast<std::pair<DialogRequest, DialogDone>*>(data); });
    };
}

}  // namespace klavora::fs_commands
