#include "src/ui_commands/clipboard_commands/clipboard.h"

#include "src/base/error/error.h"

#include <gtk/gtk.h>

#include <future>
#include <string>

namespace klavora::clipboard_commands {
namespace {

struct Job {
    std::string text;
    std::promise<bool> written;  // false: no display clipboard
};

gboolean write_on_main(gpointer data) {
    auto* job = static_cast<Job*>(data);
    GdkDisplay* display = gdk_display_get_default();
    GtkClipboard* clipboard = display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
    if (clipboard == nullptr) {
        job->written.set_value(false);
        return G_SOURCE_REMOVE;
    }
    gtk_clipboard_clear(clipboard);
    gtk_clipboard_set_text(clipboard, job->text.data(), static_cast<gint>(job->text.size()));
    job->written.set_value(true);
    return G_SOURCE_REMOVE;
}

}  // namespace

void clipboard_write_text(std::string_view text) {
    auto* job = new Job{std::string(text), {}};
    auto written = job->written.get_future();
    // Runs at once when this thread owns the main loop (the shell answers inline commands there);
    // otherwise the main loop runs it and this thread waits.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, write_on_main, job,
                               [](gpointer data) { delete static_cast<Job*>(data); });
    bool ok = false;
    try {
        ok = written.get();
    } catch (const std::future_error&) {
        ok = false;  // the main loop ended before it ran the write
    }
    if (!ok) throw AppError::other("open clipboard: display clipboard unavailable");
}

}  // namespace klavora::clipboard_commands
