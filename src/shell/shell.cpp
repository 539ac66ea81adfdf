#include "src/shell/shell.h"

#include "src/logging/logging.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <map>
#include <signal.h>
#include <stdexcept>
#include <webkit2/webkit2.h>

namespace klavora::shell {
namespace {

constexpr std::string_view kLogTarget = "klavora::shell";

class GtkApp final : public App {
public:
    GtkApp(std::unique_ptr<ManagedState> state, SetupHook setup) : state_(std::move(state)), setup_(std::move(setup)) {}

    ~GtkApp() override {
        for (auto& [label, window] : windows_) {
            g_signal_handlers_disconnect_by_data(window, this);
            gtk_widget_destroy(window);
        }
    }

    void add_window(const context::WindowConfig& config) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
        if (config.min_width > 0 && config.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = config.min_width;
            hints.min_height = config.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        GtkWidget* view = webkit_web_view_new();
        gtk_container_add(GTK_CONTAINER(window), view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config.url.c_str());
        g_signal_connect(window, "delete-event", G_CALLBACK(&GtkApp::on_delete), this);
        gtk_widget_show(view);
        if (config.visible) gtk_widget_show(window);
        windows_.emplace(config.label, window);
    }

    ManagedState& state() override { return *state_; }

    std::vector<std::string> window_labels() const override {
        std::vector<std::string> labels;
        for (const auto& [label, _] : windows_) labels.push_back(label);
        return labels;
    }

    void show_window(const std::string& label) override {
        if (auto it = windows_.find(label); it != windows_.end()) gtk_window_present(GTK_WINDOW(it->second));
    }

    void request_exit(int code) override {
        auto* request = new std::pair<GtkApp*, int>(this, code);
        g_idle_add(
            [](gpointer data) -> gboolean {
                std::unique_ptr<std::pair<GtkApp*, int>> req(static_cast<std::pair<GtkApp*, int>*>(data));
                req->first->handle_exit_request(req->second);
                return G_SOURCE_REMOVE;
            },
            request);
    }

    int run(RunEventHandler handler) override {
        handler_ = std::move(handler);
        guint term = g_unix_signal_add(SIGTERM, &GtkApp::on_signal, this);
        guint intr = g_unix_signal_add(SIGINT, &GtkApp::on_signal, this);
        g_idle_add(
            [](gpointer data) -> gboolean {
                static_cast<GtkApp*>(data)->on_ready();
                return G_SOURCE_REMOVE;
            },
            this);
        gtk_main();
        g_source_remove(term);
        g_source_remove(intr);
        RunEvent exit{RunEventKind::Exit, exit_code_};
        dispatch(exit);
        return exit_code_;
    }

private:
    void on_ready() {
        if (setup_) setup_(*this);
        RunEvent ready{RunEventKind::Ready};
        dispatch(ready);
    }

    void dispatch(RunEvent& event) {
        if (handler_) handler_(*this, event);
    }

    void handle_exit_request(int code) {
        RunEvent event{RunEventKind::ExitRequested, code};
        dispatch(event);
        if (event.prevent_exit) return;
        exit_code_ = code;
        gtk_main_quit();
    }

    static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
        auto* self = static_cast<GtkApp*>(data);
        gtk_widget_hide(window);
        bool any_visible = false;
        for (const auto& [label, w] : self->windows_) any_visible = any_visible || gtk_widget_get_visible(w);
        if (!any_visible) self->handle_exit_request(0);
        return TRUE;  // windows are hidden, not destroyed, until the application ends
    }

    static gboolean on_signal(gpointer data) {
        logging::info(kLogTarget, "termination requested by signal");
        static_cast<GtkApp*>(data)->handle_exit_request(0);
        return G_SOURCE_CONTINUE;
    }

    std::unique_ptr<ManagedState> state_;
    SetupHook setup_;
    RunEventHandler handler_;
    std::map<std::string, GtkWidget*> windows_;
    int exit_code_ = 0;
};

}  // namespace

Builder::Builder() : state_(std::make_unique<ManagedState>()) {}
Builder::~Builder() = default;

ManagedState& Builder::state() { return *state_; }

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

std::unique_ptr<App> Builder::build(const context::Context& ctx) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    auto app = std::make_unique<GtkApp>(std::move(state_), std::move(setup_));
    for (const auto& window : ctx.windows) app->add_window(window);
    return app;
}

}  // namespace klavora::shell
