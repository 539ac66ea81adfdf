#include "src/host/shell/file_drag_gtk.h"

#include "src/host/shell/main_thread.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace klavora::shell {
namespace {

using file_drag::DragRequest;
using file_drag::Outcome;
using file_drag::PagePoint;

constexpr guint kMoveInterval = 16;  // ms between pointer reports
constexpr int kPreviewSize = 160;    // longest side of the drag image

// One running drag, owned by the drag source; main thread only.
struct Session {
    DragRequest request;
    GtkWidget* window = nullptr;
    GtkWidget* view = nullptr;
    GdkDragContext* context = nullptr;
    std::vector<gulong> handlers;
    guint timer = 0;
    bool accepts = false;  // the page's own drop zone is under the pointer
    bool failed = false;
    bool reported = false;  // a position (or its absence) was sent
    std::optional<PagePoint> last;
};

// The pointer in the page's coordinates, none when it is off the web view.
std::optional<PagePoint> page_point(GtkWidget* window, GtkWidget* view) {
    if (!window || !view) return std::nullopt;
    GdkWindow* top = gtk_widget_get_window(window);
    if (!top || !gtk_widget_get_realized(view)) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
    int x = 0, y = 0;
    if (!pointer) return std::nullopt;
    // The answer, the child window under the pointer, is the drag image during a drag.
    gdk_window_get_device_position(top, pointer, &x, &y, nullptr);
    int vx = 0, vy = 0;
    if (!gtk_widget_translate_coordinates(window, view, x, y, &vx, &vy)) return std::nullopt;
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    if (vx < 0 || vy < 0 || vx >= area.width || vy >= area.height) return std::nullopt;
    double zoom = WEBKIT_IS_WEB_VIEW(view) ? webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)) : 1.0;
    if (!(zoom > 0)) zoom = 1.0;
    return PagePoint{vx / zoom, vy / zoom};
}

bool same(const std::optional<PagePoint>& a, const std::optional<PagePoint>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->x == b->x && a->y == b->y);
}

GdkPixbuf* preview_pixbuf(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* image = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    GdkPixbuf* scaled = nullptr;
    if (image) {
        const int w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
        const double scale = std::min(1.0, static_cast<double>(kPreviewSize) / std::max(w, h));
        scaled = gdk_pixbuf_scale_simple(image, std::max(1, static_cast<int>(w * scale)), std::max(1, static_cast<int>(h * scale)),
                                         GDK_INTERP_BILINEAR);
    }
    g_object_unref(loader);
    return scaled;
}

class GtkDragShell final : public file_drag::DragShell {
public:
    explicit GtkDragShell(std::function<GtkWidget*(const std::string&)> window_for) : window_for_(std::move(window_for)) {}

    ~GtkDragShell() override {
        for (auto* session : sessions_) finish(session, false, false);
    }
    GtkDragShell(const GtkDragShell&) = delete;
    GtkDragShell& operator=(const GtkDragShell&) = delete;

    bool run_on_main_thread(std::function<void()> step) override {
        if (g_main_context_is_owner(g_main_context_default())) {
            step();
            return true;
        }
        on_main_thread(std::move(step));
        return false;
    }

    Outcome begin(const DragRequest& request) override {
        GtkWidget* window = window_for_(request.label);
        GtkWidget* view = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
        if (!window || !view || !gtk_widget_get_window(window)) return Outcome::failed("the web view has no window");
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window)));
        GdkModifierType mask{};
        if (pointer) gdk_window_get_device_position(gtk_widget_get_window(window), pointer, nullptr, nullptr, &mask);
        const int button = (mask & GDK_BUTTON1_MASK) ? 1 : (mask & GDK_BUTTON2_MASK) ? 2 : (mask & GDK_BUTTON3_MASK) ? 3 : 0;
        if (button == 0) return Outcome::not_started();

        auto* session = new Session();
        session->request = request;
        session->window = window;
        session->view = view;
        session->handlers = {
            g_signal_connect(window, "drag-data-get", G_CALLBACK(&GtkDragShell::on_data_get), session),
            g_signal_connect(window, "drag-failed", G_CALLBACK(&GtkDragShell::on_failed), session),
            g_signal_connect(window, "drag-end", G_CALLBACK(&GtkDragShell::on_end), this),
        };
        GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
        gtk_target_list_add_uri_targets(targets, 0);
        GdkEvent* event = gtk_get_current_event();
        session->context = gtk_drag_begin_with_coordinates(window, targets, GDK_ACTION_COPY, button, event, -1, -1);
        if (event) gdk_event_free(event);
        gtk_target_list_unref(targets);
        if (!session->context) {
            for (gulong id : session->handlers) g_signal_handler_disconnect(window, id);
            delete session;
            return Outcome::failed("GTK did not start the drag");
        }
        if (request.preview)
            if (GdkPixbuf* image = preview_pixbuf(*request.preview)) {
                gtk_drag_set_icon_pixbuf(session->context, image, gdk_pixbuf_get_width(image) / 2, gdk_pixbuf_get_height(image) / 2);
                g_object_unref(image);
            }
        // A window destroyed during the drag clears the pointer rather than leaving it dangling.
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&session->window));
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&session->view));
        session->timer = g_timeout_add(kMoveInterval, &GtkDragShell::on_tick, session);
        sessions_.push_back(session);
        return Outcome::started();
    }

    void set_target(std::uint64_t drag_id, bool accepts) override {
        if (sessions_.empty() || sessions_.back()->request.drag_id != drag_id) return;
        sessions_.back()->accepts = accepts;
    }

private:
    static void report(Session* session) {
        auto point = page_point(session->window, session->view);
        if (session->reported && same(point, session->last)) return;
        session->reported = true;
        session->last = point;
        if (session->request.moved) session->request.moved(point);
    }

    static gboolean on_tick(gpointer data) {
        report(static_cast<Session*>(data));
        return G_SOURCE_CONTINUE;
    }

    static void on_data_get(GtkWidget*, GdkDragContext* context, GtkSelectionData* data, guint, guint, gpointer user) {
        auto* session = static_cast<Session*>(user);
        if (context != session->context) return;
        std::vector<gchar*> uris;
        for (const auto& path : session->request.paths)
            if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) uris.push_back(uri);
        uris.push_back(nullptr);
        gtk_selection_data_set_uris(data, uris.data());
        for (gchar* uri : uris) g_free(uri);
    }

    // True keeps GTK from flying the refused files back: the pointer is over the page's own drop zone.
    static gboolean on_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer user) {
        auto* session = static_cast<Session*>(user);
        if (context != session->context) return FALSE;
        session->failed = true;
        return session->accepts ? TRUE : FALSE;
    }

    static void on_end(GtkWidget*, GdkDragContext* context, gpointer user) {
        auto* self = static_cast<GtkDragShell*>(user);
        auto it = std::find_if(self->sessions_.begin(), self->sessions_.end(), [&](Session* s) { return s->context == context; });
        if (it == self->sessions_.end()) return;
        Session* session = *it;
        self->sessions_.erase(it);
        report(session);
        self->finish(session, !session->failed && gdk_drag_drop_succeeded(context), true);
    }

    static void finish(Session* session, bool dropped, bool announce) {
        if (session->timer) g_source_remove(session->timer);
        if (session->window) {
            for (gulong id : session->handlers) g_signal_handler_disconnect(session->window, id);
            g_object_remove_weak_pointer(G_OBJECT(session->window), reinterpret_cast<gpointer*>(&session->window));
        }
        if (session->view) g_object_remove_weak_pointer(G_OBJECT(session->view), reinterpret_cast<gpointer*>(&session->view));
        if (announce && session->request.ended) session->request.ended(dropped, session->last);
        delete session;
    }

    std::function<GtkWidget*(const std::string&)> window_for_;
    std::vector<Session*> sessions_;  // main thread only; the newest last
};

}  // namespace

std::shared_ptr<file_drag::DragShell> make_gtk_drag_shell(std::function<GtkWidget*(const std::string&)> window_for) {
    return std::make_shared<GtkDragShell>(std::move(window_for));
}

}  // namespace klavora::shell
