#include "src/ui_commands/code_editors/desktop.h"

#include "src/base/error/error.h"
#include "src/host/dispatch/events.h"

#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>

namespace klavora::code_editors::desktop {
namespace {

struct GFree {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using Ref = std::unique_ptr<T, GFree>;

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

std::string png_data_url(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr))
        throw AppError::other(fmt::format("the icon could not be encoded as PNG: {}", take_error(error)));
    std::string bytes(buffer, size);
    g_free(buffer);
    return "data:image/png;base64," + dispatch::base64_encode(bytes);
}

Ref<GtkIconTheme> icon_theme() { return Ref<GtkIconTheme>(gtk_icon_theme_new()); }

std::string file_uri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) throw AppError::other(fmt::format("open {}: not a local path", path));
    std::string out(uri);
    g_free(uri);
    return out;
}

}  // namespace

std::optional<std::string> installed_entry(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        Ref<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
        if (!info) continue;
        const char* file = g_desktop_app_info_get_filename(info.get());
        std::string where = file ? file : "";
        if (where.find("/.Trash") != std::string::npos || where.find("/Trash/") != std::string::npos) continue;
        return id;
    }
    return std::nullopt;
}

void launch_entry(const std::string& id, const std::string& path) {
    Ref<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
    if (!info) throw AppError::other("the app is not installed");
    Ref<GFile> file(g_file_new_for_path(path.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), &files, nullptr, &error))
        throw AppError::other(fmt::format("launch {}: {}", id, take_error(error)));
}

std::string entry_icon_data_url(const std::string& id, int size) {
    Ref<GDesktopAppInfo> info(g_desktop_app_info_new(id.c_str()));
    if (!info) throw AppError::other("the app is not installed");
    GIcon* icon = g_app_info_get_icon(G_APP_INFO(info.get()));  // owned by the info
    if (!icon) throw AppError::other("the app has no icon");
    auto theme = icon_theme();
    GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(theme.get(), icon, size, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!found) throw AppError::other("the app's icon was not found");
    GError* error = nullptr;
    Ref<GdkPixbuf> pixbuf(gtk_icon_info_load_icon(found, &error));
    g_object_unref(found);
    if (!pixbuf) throw AppError::other(fmt::format("the app's icon could not be drawn: {}", take_error(error)));
    return png_data_url(pixbuf.get());
}

std::string theme_icon_data_url(const std::vector<std::string>& names, int size, const std::string& what) {
    auto theme = icon_theme();
    for (const auto& name : names) {
        GError* error = nullptr;
        Ref<GdkPixbuf> pixbuf(gtk_icon_theme_load_icon(theme.get(), name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, &error));
        if (error) g_error_free(error);
        if (pixbuf) return png_data_url(pixbuf.get());
    }
    throw AppError::other(fmt::format("{} not found on this system", what));
}

void open_default(const std::string& path) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(file_uri(path).c_str(), nullptr, &error))
        throw AppError::other(fmt::format("open {}: {}", path, take_error(error)));
}

void reveal(const std::string& path) {
    GError* error = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus) {
        const char* items[] = {nullptr, nullptr};
        auto uri = file_uri(path);
        items[0] = uri.c_str();
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
    }
    if (error) g_error_free(error);
    // No file manager answers: open the folder that holds the item.
    auto parent = std::string(path);
    if (auto slash = parent.find_last_of('/'); slash != std::string::npos) parent = slash == 0 ? "/" : parent.substr(0, slash);
    open_default(parent);
}

void spawn_detached(const std::vector<std::string>& argv, const std::optional<std::string>& cwd) {
    std::vector<gchar*> args;
    for (const auto& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    // Without DO_NOT_REAP the child is started through an intermediate process and reparented,
    // so it is neither waited for nor left behind as a zombie.
    if (!g_spawn_async(cwd ? cwd->c_str() : nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &error))
        throw AppError::other(fmt::format("spawn {}: {}", argv.empty() ? "" : argv.front(), take_error(error)));
}

void open_terminal(const std::string& folder) {
    std::vector<std::string> candidates;
    if (const char* t = std::getenv("TERMINAL"); t && *t) candidates.emplace_back(t);
    for (const char* t : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) candidates.emplace_back(t);
    for (const auto& t : candidates) {
        gchar* found = g_find_program_in_path(t.c_str());
        if (!found) continue;
        std::string program(found);
        g_free(found);
        spawn_detached({program}, folder);
        return;
    }
    throw AppError::other("spawn terminal: no terminal program is installed");
}

}  // namespace klavora::code_editors::desktop
