// The desktop's file dialogs opened through the hand-off, answered the way a user would.

#include "src/ui_commands/fs_commands/gtk_dialogs.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace klavora::fs_commands {
namespace {

struct DialogDesktop : ::testing::Test {
    testsupport::Xvfb xvfb;
    testsupport::EnvGuard env;
    testsupport::TempDir tmp;

    void SetUp() override {
        ASSERT_FALSE(xvfb.display().empty());
        env.set("DISPLAY", xvfb.display()).set("GDK_BACKEND", "x11").set("GTK_USE_PORTAL", "0").set("GSETTINGS_BACKEND", "memory").set("HOME", tmp.path().string()).set("XDG_DATA_HOME", (tmp / "data").string()).unset("WAYLAND_DISPLAY");
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }

    static GtkWidget* open_chooser() {
        GList* windows = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found;
    }

    // Runs the dialog from a worker, as a command does, and lets `answer` act on it on this thread.
    // Waits are generous (a loaded machine opens dialogs slowly) but bounded: a dialog that never
    // shows or never closes fails the test instead of hanging it.
    std::optional<std::filesystem::path> run(DialogRequest request, const std::function<void(GtkWidget*)>& answer) {
        struct Shared {
            std::optional<std::filesystem::path> result;
            std::atomic<bool> done{false};
        };
        auto shared = std::make_shared<Shared>();
        std::thread worker([shared, request] {
            shared->result = run_dialog(gtk_dialog_service(), request, "file");
            shared->done = true;
        });
        guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        std::optional<Clock::time_point> answered;
        bool saw_dialog = false;
        while (!shared->done && Clock::now() - start < std::chrono::seconds(120)) {
            g_main_context_iteration(nullptr, TRUE);
            GtkWidget* dialog = open_chooser();
            if (!dialog) continue;
            saw_dialog = true;
            if (!answered) {
                // Let the dialog load its folder before answering, as a user would.
                for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, TRUE);
                answer(dialog);
                answered = Clock::now();
            } else if (Clock::now() - *answered > std::chrono::seconds(30)) {
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            }
        }
        g_source_remove(tick);
        EXPECT_TRUE(saw_dialog);
        if (!shared->done) {
            ADD_FAILURE() << "the dialog never closed";
            worker.detach();  // still waiting on a dialog; the shared state outlives this test
            return std::nullopt;
        }
        worker.join();
        return shared->result;
    }
};

TEST_F(DialogDesktop, SaveDialogAnswersTheChosenPath) {
    auto chosen = run(image_save_request("My Shot.png"), [&](GtkWidget* dialog) {
        auto* chooser = GTK_FILE_CHOOSER(dialog);
        EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
        gtk_file_chooser_set_current_folder(chooser, tmp.path().c_str());
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    });
    EXPECT_EQ(chosen, tmp / "My Shot.png");
}

TEST_F(DialogDesktop, FolderDialogCarriesTitleAndCancels) {
    PickFolderArgs args{tmp.path().string(), std::string("Choose a project folder")};
    auto chosen = run(pick_folder_request(args), [&](GtkWidget* dialog) {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Choose a project folder");
        EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    });
    EXPECT_EQ(chosen, std::nullopt);
}

}  // namespace
}  // namespace klavora::fs_commands
