#include "src/host/startup_error/startup_error.h"

#include "src/storage/app_home/app_home.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace klavora::startup_error {

namespace {

constexpr std::string_view kLogTarget = "klavora::startup_error";

bool on_main_thread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

}  // namespace

std::string legacy_database_notice_text(std::int64_t version) {
    std::string location;
    try {
        location = (app_home::app_data() / "chat.db").string();
    } catch (const std::exception&) {
        location = "the Klavora application data folder";
    }
    return fmt::format(
        "Your saved data has been left intact.\n\n"
        "This database uses an older format (version {}) that this version of Klavora cannot migrate automatically. "
        "Contact Klavora support for help recovering access. Keep the database and workspace folders in place.\n\n"
        "Database: {}",
        version, location);
}

void show_legacy_database_notice(std::int64_t version) {
    std::string text = legacy_database_notice_text(version);
    if (!on_main_thread()) {
        logging::error(kLogTarget, "legacy database notice requires the main thread");
        return;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        logging::warn(kLogTarget, "no display for the legacy database notice", {{"version", version}});
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                               kLegacyNoticeTitle);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), "Klavora");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_window_present(GTK_WINDOW(dialog));
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace klavora::startup_error
