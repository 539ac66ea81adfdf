#include "src/host/app_config/capabilities.h"

#include <sstream>

namespace klavora::app_config {
namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string dashed(std::string name) {
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

struct EntryData {
    const char* name;
    const char* commands;
    const char* defaults;
};

// The shell's catalogue: commands in byte order, default-set members in stored order.
constexpr EntryData kEntries[] = {
    {"core", "",
     "core:path:default core:event:default core:window:default core:webview:default core:app:default core:image:default "
     "core:resources:default core:menu:default core:tray:default"},
    {"core:app",
     "app_hide app_show bundle_type default_window_icon exit fetch_data_store_identifiers identifier name register_listener "
     "remove_data_store remove_listener set_app_theme set_dock_visibility supports_multiple_windows webkit_version version",
     "allow-version allow-name allow-webkit-version allow-identifier allow-bundle-type allow-register-listener "
     "allow-remove-listener allow-supports-multiple-windows"},
    {"core:event", "emit emit_to listen unlisten", "allow-listen allow-unlisten allow-emit allow-emit-to"},
    {"core:image", "from_bytes from_path new rgba size", "allow-new allow-from-bytes allow-from-path allow-rgba allow-size"},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at set_accelerator "
     "set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled "
     "set_icon set_text text",
     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at allow-items allow-get allow-popup "
     "allow-create-default allow-set-as-app-menu allow-set-as-window-menu allow-text allow-set-text allow-is-enabled "
     "allow-set-enabled allow-set-accelerator allow-set-as-windows-menu-for-nsapp allow-set-as-help-menu-for-nsapp "
     "allow-is-checked allow-set-checked allow-set-icon"},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname allow-extname allow-basename allow-is-absolute"},
    {"core:resources", "close", "allow-close"},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu allow-set-tooltip allow-set-title "
     "allow-set-visible allow-set-temp-dir-path allow-set-icon-as-template allow-set-icon-with-as-template "
     "allow-set-show-menu-on-left-click"},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools print reparent "
     "set_webview_auto_resize set_webview_background_color set_webview_focus set_webview_position set_webview_size "
     "set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     "allow-get-all-webviews allow-webview-position allow-webview-size allow-internal-toggle-devtools"},
    {"core:window",
     "activity_name available_monitors center close create current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible maximize minimize "
     "monitor_from_point outer_position outer_size primary_monitor request_user_attention scale_factor scene_identifier "
     "set_always_on_bottom set_always_on_top set_background_color set_badge_count set_badge_label set_closable "
     "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible set_decorations "
     "set_effects set_enabled set_focus set_focusable set_fullscreen set_fullscreen_on_monitor set_icon "
     "set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable set_overlay_icon set_position "
     "set_progress_bar set_resizable set_shadow set_simple_fullscreen set_size set_size_constraints set_skip_taskbar "
     "set_theme set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging start_resize_dragging theme "
     "title toggle_maximize unmaximize unminimize",
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position allow-inner-size allow-outer-size "
     "allow-is-fullscreen allow-is-minimized allow-is-maximized allow-is-focused allow-is-decorated allow-is-resizable "
     "allow-is-maximizable allow-is-minimizable allow-is-closable allow-is-visible allow-is-enabled allow-title "
     "allow-current-monitor allow-primary-monitor allow-monitor-from-point allow-available-monitors allow-cursor-position "
     "allow-theme allow-is-always-on-top allow-activity-name allow-scene-identifier allow-internal-toggle-maximize"},
    {"deep-link", "get_current is_registered register unregister", "allow-get-current"},
    {"dialog", "message open save", "allow-message allow-save allow-open"},
    {"global-shortcut", "is_registered register register_all unregister unregister_all", ""},
    {"notification",
     "batch cancel check_permissions create_channel delete_channel get_active get_pending is_permission_granted "
     "list_channels notify permission_state register_action_types register_listener remove_active remove_listener "
     "request_permission show",
     "allow-is-permission-granted allow-request-permission allow-notify allow-register-action-types "
     "allow-register-listener allow-remove-listener allow-cancel allow-get-pending allow-remove-active allow-get-active "
     "allow-check-permissions allow-show allow-batch allow-list-channels allow-delete-channel allow-create-channel "
     "allow-permission-state"},
    {"opener", "open_path open_url reveal_item_in_dir", "allow-open-url allow-reveal-item-in-dir allow-default-urls"},
    {"process", "exit restart", "allow-exit allow-restart"},
    {"shell", "execute kill open spawn stdin_write", "allow-open"},
    {"updater", "check download download_and_install install", "allow-check allow-download allow-install allow-download-and-install"},
    {"window-state", "filename restore_state save_window_state", "allow-filename allow-restore-state allow-save-window-state"},
};

const std::vector<ScopeValue> kDefaultUrls = {{"mailto:*"}, {"tel:*"}, {"http://*"}, {"https://*"}};

std::string module_of(std::string_view entry) {
    return std::string(entry.starts_with("core:") ? entry.substr(5) : entry);
}

Catalogue build_catalogue() {
    Catalogue out;
    for (const auto& data : kEntries) {
        CatalogueEntry entry;
        entry.default_set = words(data.defaults);
        for (const auto& command : words(data.commands)) {
            entry.permissions["allow-" + dashed(command)].allow = {command};
            entry.permissions["deny-" + dashed(command)].deny = {command};
        }
        if (std::string_view(data.name) == "dialog") {
            for (const char* alias : {"ask", "confirm"}) {
                entry.permissions[std::string("allow-") + alias].allow = {"message"};
                entry.permissions[std::string("deny-") + alias].deny = {"message"};
            }
        }
        if (std::string_view(data.name) == "opener") entry.permissions["allow-default-urls"].scope_allow = kDefaultUrls;
        out.emplace(data.name, std::move(entry));
    }
    return out;
}

struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

std::vector<Capability> capabilities() {
    const std::vector<std::string> every = {
        "core:default", "dialog:default", "notification:default", "opener:default", "shell:default", "core:event:default",
        "opener:allow-reveal-item-in-dir", "core:webview:allow-set-webview-background-color", "core:webview:allow-set-webview-zoom",
        "core:window:allow-destroy", "core:window:allow-set-background-color", "core:window:allow-start-dragging"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> list = every;
        list.insert(list.end(), extra.begin(), extra.end());
        return list;
    };
    return {
        {{"chat:*"}, with({"window-state:default"})},
        {{"main"},
         with({"deep-link:default", "process:default", "updater:default", "window-state:default", "core:window:allow-set-badge-count"})},
        {{"recorder"}, every},
        {{"recording-library", "recording-preview"}, with({"core:window:allow-close", "core:window:allow-set-title"})},
    };
}

}  // namespace

const Catalogue& catalogue() {
    static const Catalogue c = build_catalogue();
    return c;
}

Resolution resolve(const Catalogue& cat, std::string_view qualified) {
    Resolution out;
    auto cut = qualified.rfind(':');
    if (cut == std::string_view::npos) return out;
    std::string entry_name(qualified.substr(0, cut));
    std::string local(qualified.substr(cut + 1));
    auto entry = cat.find(entry_name);
    if (entry == cat.end()) return out;
    auto append = [&](const Resolution& r) {
        out.allowed.insert(out.allowed.end(), r.allowed.begin(), r.allowed.end());
        out.denied.insert(out.denied.end(), r.denied.begin(), r.denied.end());
        out.scope_allow.insert(out.scope_allow.end(), r.scope_allow.begin(), r.scope_allow.end());
    };
    if (local == "default") {
        for (const auto& member : entry->second.default_set)
            append(resolve(cat, member.find(':') != std::string::npos ? member : entry_name + ":" + member));
        return out;
    }
    auto permission = entry->second.permissions.find(local);
    if (permission == entry->second.permissions.end()) return out;
    std::string prefix = "plugin:" + module_of(entry_name) + "|";
    for (const auto& c : permission->second.allow) out.allowed.push_back(prefix + c);
    for (const auto& c : permission->second.deny) out.denied.push_back(prefix + c);
    for (const auto& v : permission->second.scope_allow) out.scope_allow.emplace_back(module_of(entry_name), v);
    return out;
}

bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.empty()) return label.empty();
    if (pattern.front() == '*') {
        for (std::size_t i = 0; i <= label.size(); ++i)
            if (label_matches(pattern.substr(1), label.substr(i))) return true;
        return false;
    }
    return !label.empty() && pattern.front() == label.front() && label_matches(pattern.substr(1), label.substr(1));
}

CapabilityTable build_capability_table(const Catalogue& cat) {
    CapabilityTable table;
    for (const auto& capability : capabilities()) {
        for (const auto& permission : capability.permissions) {
            Resolution r = resolve(cat, permission);
            for (const auto& key : r.allowed) table.allowed[key].push_back(Grant{true, capability.windows, {}});
            for (const auto& key : r.denied) table.denied[key].push_back(Grant{true, capability.windows, {}});
            for (const auto& [plugin, value] : r.scope_allow) table.global_scope_allow[plugin].push_back(value);
        }
    }
    return table;
}

namespace {

bool any_grant(const std::map<std::string, std::vector<Grant>>& map, std::string_view key, std::string_view label, bool local) {
    auto it = map.find(std::string(key));
    if (it == map.end()) return false;
    for (const auto& grant : it->second) {
        if (grant.local != local) continue;
        for (const auto& pattern : grant.window_patterns)
            if (label_matches(pattern, label)) return true;
    }
    return false;
}

}  // namespace

bool CommandAuthority::allows(std::string_view key, std::string_view window_label, bool local) const {
    if (any_grant(table_.denied, key, window_label, local)) return false;
    return any_grant(table_.allowed, key, window_label, local);
}

bool CommandAuthority::opener_allows(std::string_view url) const {
    auto it = table_.global_scope_allow.find("opener");
    if (it == table_.global_scope_allow.end()) return false;
    for (const auto& value : it->second)
        if (label_matches(value.url, url)) return true;
    return false;
}

}  // namespace klavora::app_config
