#include "src/host/shell/shell.h"

#include "src/desktop/chat_window/chat_window.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/base/logging/logging.h"
#include "src/host/shell/app_scheme.h"
#include "src/host/shell/file_drag_gtk.h"
#include "src/host/shell/main_thread.h"
#include "src/host/shell/window_state.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <filesystem>
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdexcept>
#include <webkit2/webkit2.h>

namespace klavora::shell {
namespace {

constexpr std::string_view kLogTarget = "klavora::shell";
constexpr const char* kHandlerName = "klavoraInvoke";
// The bridge runs in a script world of its own, in the top frame of the application's pages only:
// frames of other origins never see the message handler.
constexpr const char* kBridgeWorld = "klavora-bridge";

constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.klavoraInvoke;
  const answer = (id, text) =>
    window.dispatchEvent(new CustomEvent("klavora:answer", { detail: id + "\n" + text }));
  window.addEventListener("klavora:invoke", (e) => {
    const detail = String(e.detail);
    const cut = detail.indexOf("\n");
    const id = detail.slice(0, cut);
    handler.postMessage(detail.slice(cut + 1)).then(
      (text) => answer(id, text),
      (err) => answer(id, JSON.stringify({ ok: false, error: String((err && err.message) || err) })));
  });
  globalThis.__klavoraBridgeEvent = (text) =>
    window.dispatchEvent(new CustomEvent("klavora:event", { detail: text }));
  globalThis.__klavoraBridgeChannel = (id, data) =>
    window.dispatchEvent(new CustomEvent("klavora:channel", { detail: id + "\n" + data }));
})();)JS";

// Completed per web view with its window label (see page_script).
constexpr const char* kPageScript = R"JS(
  let next = 1;
  const pending = new Map();
  const listeners = new Set();
  window.addEventListener("klavora:answer", (e) => {
    const detail = String(e.detail);
    const cut = detail.indexOf("\n");
    const resolve = pending.get(detail.slice(0, cut));
    if (!resolve) return;
    pending.delete(detail.slice(0, cut));
    resolve(detail.slice(cut + 1));
  });
  window.addEventListener("klavora:event", (e) => { for (const fn of listeners) fn(String(e.detail)); });
  const channels = new Map();
  window.addEventListener("klavora:channel", (e) => {
    const detail = String(e.detail);
    const cut = detail.indexOf("\n");
    const fn = channels.get(detail.slice(0, cut));
    if (fn) fn(Uint8Array.from(atob(detail.slice(cut + 1)), (c) => c.charCodeAt(0)));
  });
  Object.defineProperty(window, "__KLAVORA_IPC__", { value: Object.freeze({
    label: windowLabel,
    // `payload` is JSON text (so 64-bit integers survive) or a value to stringify.
    invoke(cmd, payload) {
      const body = payload === undefined ? "{}" : typeof payload === "string" ? payload : JSON.stringify(payload);
      const id = String(next++);
      return new Promise((resolve) => {
        pending.set(id, resolve);
        const request = "{\"cmd\":" + JSON.stringify(String(cmd)) + ",\"payload\":" + body + "}";
        window.dispatchEvent(new CustomEvent("klavora:invoke", { detail: id + "\n" + request }));
      });
    },
    listen(fn) { listeners.add(fn); return () => listeners.delete(fn); },
    // A data channel for a command argument: its JSON form names it; `fn` receives each message's bytes.
    channel(fn) {
      const id = String(next++);
      channels.set(id, fn);
      return { id, toJSON: () => "__CHANNEL__:" + id, close: () => channels.delete(id) };
    },
    emit(name, payload) {
      const body = payload === undefined ? "null" : typeof payload === "string" ? payload : JSON.stringify(payload);
      const id = String(next++);
      return new Promise((resolve) => {
        pending.set(id, resolve);
        const request = "{\"event\":" + JSON.stringify(String(name)) + ",\"payload\":" + body + "}";
        window.dispatchEvent(new CustomEvent("klavora:invoke", { detail: id + "\n" + request }));
      });
    },
  }) });
})();)JS";

std::string page_script(const std::string& label) {
    return "(() => {\n  const windowLabel = " + nlohmann::json(label).dump() + ";" + kPageScript;
}

// A pending web-view call: answered once, on the main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    bool done = false;

    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }

    void resolve(const std::string& text) {
        if (done) return;
        done = true;
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

std::string envelope(bool ok, const std::string& json) {
    return ok ? R"({"ok":true,"value":)" + json + "}" : R"({"ok":false,"error":)" + json + "}";
}

class GtkApp final : public App, public dispatch::EventSink {
public:
    GtkApp(std::unique_ptr<dispatch::ManagedState> state, SetupHook setup, std::shared_ptr<const dispatch::CommandTable> commands,
           std::shared_ptr<const app_config::CommandAuthority> authority, std::string version, PageSource pages)
        : state_(std::move(state)), setup_(std::move(setup)), authority_(std::move(authority)), version_(std::move(version)),
          pages_(std::move(pages)) {
        if (commands) dispatcher_ = std::make_unique<dispatch::Dispatcher>(*this, std::move(commands));
        register_app_scheme();
    }

    ~GtkApp() override {
        runtime_.shutdown();
        alive_.reset();
        if (scheme_owner() == this) scheme_owner() = nullptr;
        for (auto& [label, window] : windows_) {
            g_signal_handlers_disconnect_by_data(window, this);
            gtk_widget_destroy(window);
        }
    }

    void add_window(const app_config::WindowConfig& config) { create_window(config, false); }

    // A window with its web view. Detached windows are destroyed when closed; the configured ones
    // are hidden and live until the application ends.
    GtkWidget* create_window(const app_config::WindowConfig& config, bool detached) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
        if (config.min_width > 0 && config.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = config.min_width;
            hints.min_height = config.min_height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        GtkWidget* view = make_web_view(config.label);
        // The first frame shows the documents' own background, never a white flash.
        GdkRGBA background{((config.background_rgb >> 16) & 0xff) / 255.0, ((config.background_rgb >> 8) & 0xff) / 255.0,
                           (config.background_rgb & 0xff) / 255.0, 1.0};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
        gtk_container_add(GTK_CONTAINER(window), view);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config.url.c_str());
        auto* ctx = new ViewContext{this, config.label};
        contexts_.emplace_back(ctx);
        restore_geometry(window, config.label);
        g_signal_connect(window, "configure-event", G_CALLBACK(&GtkApp::on_configure), ctx);
        g_signal_connect(window, "window-state-event", G_CALLBACK(&GtkApp::on_window_state), ctx);
        if (detached) {
            g_signal_connect(window, "delete-event", G_CALLBACK(&GtkApp::on_detached_delete), ctx);
        } else {
            g_signal_connect(window, "delete-event", G_CALLBACK(&GtkApp::on_delete), ctx);
        }
        gtk_widget_show(view);
        if (config.visible) gtk_widget_show(window);
        std::lock_guard lock(windows_mutex_);
        windows_.emplace(config.label, window);
        views_.emplace(config.label, view);
        return window;
    }

    void set_window_state(std::unique_ptr<WindowStateStore> store) { window_state_ = std::move(store); }

    GtkWidget* window_for(const std::string& label) const {
        std::lock_guard lock(windows_mutex_);
        auto it = windows_.find(label);
        return it == windows_.end() ? nullptr : it->second;
    }

    dispatch::ManagedState& state() override { return *state_; }
    dispatch::EventSink& events() override { return *this; }
    runtime::Runtime& runtime() override { return runtime_; }

    // Events reach the windows' pages on the main thread, in the order they were sent.
    void deliver(const std::string& name, const dispatch::EventTarget& target, const std::string& payload) override {
        std::string text = R"({"event":)" + nlohmann::json(name).dump() + R"(,"payload":)" + payload + "}";
        std::string script = "__klavoraBridgeEvent(" + nlohmann::json(text).dump() + ")";
        on_main_thread([this, alive = std::weak_ptr<bool>(alive_), target, script = std::move(script)] {
            if (alive.expired()) return;
            for (const auto& [label, view] : views_) {
                if (target.kind == dispatch::EventTarget::Kind::Label && target.label != label) continue;
                webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, kBridgeWorld, nullptr,
                                                    nullptr, nullptr, nullptr);
            }
        });
    }

    std::vector<std::string> window_labels() const override {
        std::lock_guard lock(windows_mutex_);
        std::vector<std::string> labels;
        for (const auto& [label, _] : windows_) labels.push_back(label);
        return labels;
    }

    // Binary messages travel as base64 text to the page, which hands the channel's function bytes.
    bool deliver_channel(const std::string& window, std::uint64_t id, std::string_view bytes) override {
        GtkWidget* widget = nullptr;
        {
            std::lock_guard lock(windows_mutex_);
            auto view = views_.find(window);
            if (view == views_.end()) return false;
            widget = view->second;
        }
        std::string script = "__klavoraBridgeChannel(\"" + std::to_string(id) + "\",\"" + dispatch::base64_encode(bytes) + "\")";
        on_main_thread([this, alive = std::weak_ptr<bool>(alive_), window, widget, script = std::move(script)] {
            if (alive.expired()) return;
            {
                std::lock_guard lock(windows_mutex_);
                auto it = views_.find(window);
                if (it == views_.end() || it->second != widget) return;  // closed meanwhile
            }
            webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(widget), script.c_str(), -1, kBridgeWorld, nullptr,
                                                nullptr, nullptr, nullptr);
        });
        return true;
    }

    void listen(const std::string& event, EventListener listener) override {
        listeners_[event].push_back(std::move(listener));
    }

    void show_window(const std::string& label) override {
        if (GtkWidget* window = window_for(label)) {
            gtk_window_deiconify(GTK_WINDOW(window));
            gtk_window_present(GTK_WINDOW(window));
        }
    }

    void hide_all_windows() override {
        for (const auto& label : window_labels())
            if (GtkWidget* window = window_for(label)) gtk_widget_hide(window);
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
        if (window_state_) window_state_->save();
        g_source_remove(term);
        g_source_remove(intr);
        RunEvent exit{RunEventKind::Exit, exit_code_, false, {}};
        dispatch(exit);
        return exit_code_;
    }

private:
    struct ViewContext {
        GtkApp* app;
        std::string label;
    };

    void register_app_scheme() {
        WebKitWebContext* context = webkit_web_context_get_default();
        static bool registered = false;  // the default context keeps its schemes for the process
        if (!registered) {
            webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), &GtkApp::on_app_scheme,
                                                   this, nullptr);
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
            webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
            // The documents load their modules and style sheet in CORS mode from their own origin.
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
            registered = true;
        }
        scheme_owner() = this;
    }

    static GtkApp*& scheme_owner() {
        static GtkApp* owner = nullptr;
        return owner;
    }

    GtkWidget* make_web_view(const std::string& label) {
        WebKitUserContentManager* manager = webkit_user_content_manager_new();
        const gchar* allow[] = {"klavora://*/*", nullptr};
        WebKitUserScript* bridge = webkit_user_script_new_for_world(
            kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            kBridgeWorld, allow, nullptr);
        WebKitUserScript* page = webkit_user_script_new(page_script(label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(manager, bridge);
        webkit_user_content_manager_add_script(manager, page);
        webkit_user_script_unref(bridge);
        webkit_user_script_unref(page);

        auto* ctx = new ViewContext{this, label};
        contexts_.emplace_back(ctx);
        g_signal_connect(manager, "script-message-with-reply-received::klavoraInvoke",
                         G_CALLBACK(&GtkApp::on_script_message), ctx);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);
        GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
        if (g_getenv("KLAVORA_WEB_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), TRUE);
        g_object_unref(manager);
        g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkApp::on_decide_policy), nullptr);
        g_signal_connect(view, "load-changed", G_CALLBACK(&GtkApp::on_load_changed), ctx);
        g_signal_connect(view, "create", G_CALLBACK(&GtkApp::on_create), nullptr);
        return view;
    }

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data) {
        auto* ctx = static_cast<ViewContext*>(data);
        // Answers may come from any thread; the WebKit objects are released on the main thread only.
        std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(value)),
                                              [](PendingReply* p) { on_main_thread([p] { delete p; }); });
        ctx->app->handle_call(ctx->label, value, pending);
        return TRUE;
    }

    void handle_call(const std::string& label, JSCValue* value, const std::shared_ptr<PendingReply>& pending) {
        auto view = views_.find(label);
        const char* uri = view == views_.end() ? nullptr : webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view->second));
        if (uri == nullptr || !is_app_origin(uri)) {
            logging::warn(kLogTarget, "command call from a foreign page refused", {{"uri", uri ? uri : ""}});
            pending->resolve(envelope(false, R"("calls are accepted only from the application's own pages")"));
            return;
        }
        if (!jsc_value_is_string(value)) {
            pending->resolve(envelope(false, R"("invalid request: a request is JSON text")"));
            return;
        }
        char* text = jsc_value_to_string(value);
        dispatch::Json request(dispatch::Json::value_t::discarded);
        try {
            request = dispatch::parse_request(text);
        } catch (const dispatch::RequestError&) {
            // Left discarded: the checks below answer it as a bad request.
        }
        g_free(text);
        if (!request.is_discarded() && request.is_object() && request.contains("event") && request["event"].is_string()) {
            deliver_page_event(label, request);
            pending->resolve(envelope(true, "null"));
            return;
        }
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            pending->resolve(envelope(false, R"("invalid request: "cmd" must be a string")"));
            return;
        }
        std::string command = request["cmd"].get<std::string>();
        if (command.rfind("plugin:", 0) == 0) {
            dispatch::Json payload = request.value("payload", dispatch::Json::object());
            pending->resolve(run_shell_operation(label, command, payload));
            return;
        }
        dispatch::InvokeMessage message;
        message.command = std::move(command);
        message.window = label;
        if (auto p = request.find("payload"); p != request.end()) message.payload = dispatch::Payload(std::move(*p));
        message.responder = dispatch::Responder([pending](bool ok, std::string json) {
            on_main_thread([pending, text = envelope(ok, json)] { pending->resolve(text); });
        });
        if (dispatcher_) {
            dispatcher_->handle(std::move(message));
        } else {
            message.responder.error_text("Command " + message.command + " not found");
        }
    }

    // The shell's own operations, each allowed only to the windows the capability table names.
    std::string run_shell_operation(const std::string& label, const std::string& key, const dispatch::Json& args) {
        auto fail = [](const std::string& text) { return envelope(false, nlohmann::json(text).dump()); };
        auto ok = [](const nlohmann::json& value) { return envelope(true, value.dump()); };
        if (!authority_ || !authority_->allows(key, label)) {
            logging::warn(kLogTarget, "shell operation refused", {{"command", key}, {"window", label}});
            return fail(key + " not allowed on window \"" + label + "\"");
        }
        auto text = [&](const char* name) { return args.contains(name) && args[name].is_string() ? args[name].get<std::string>() : std::string(); };
        GtkWidget* window = window_for(label);
        if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
            std::string event = text("event");
            if (event.empty()) return fail("event name missing");
            std::string payload = args.contains("payload") ? args["payload"].dump() : "null";
            dispatch::EventTarget target;
            if (key == "plugin:event|emit_to") {
                target.kind = dispatch::EventTarget::Kind::Label;
                target.label = text("target");
            }
            // A page that could not hand its chat back keeps its window; the next close asks again.
            if (event == "window:close-cancelled") close_requests_.erase(label);
            deliver(event, target, payload);
            dispatch::Json request{{"event", event}, {"payload", args.contains("payload") ? args["payload"] : nullptr}};
            deliver_page_event(label, request);
            return ok(nullptr);
        }
        if (key == "plugin:event|listen") {
            if (text("event") == "window:close-requested") close_handlers_.insert(label);
            return ok(++listener_ids_);
        }
        if (key == "plugin:event|unlisten") {
            if (text("event") == "window:close-requested") close_handlers_.erase(label);
            return ok(nullptr);
        }
        if (key == "plugin:opener|open_url") {
            std::string url = text("url");
            if (!authority_->opener_allows(url) || !is_external_address(url)) return fail("Not allowed to open url " + url);
            open_externally(url);
            return ok(nullptr);
        }
        if (key == "plugin:app|version") return ok(version_);
        if (key == "plugin:app|name") return ok("Klavora");
        if (key == "plugin:notification|is_permission_granted") return ok(true);
        if (key == "plugin:notification|request_permission") return ok("granted");
        if (window) {
            if (key == "plugin:window|title") return ok(gtk_window_get_title(GTK_WINDOW(window)) ? gtk_window_get_title(GTK_WINDOW(window)) : "");
            if (key == "plugin:window|set_title") {
                gtk_window_set_title(GTK_WINDOW(window), text("value").c_str());
                return ok(nullptr);
            }
            if (key == "plugin:window|destroy" && label.rfind("chat:", 0) == 0) {
                destroy_detached(window, label);
                return ok(nullptr);
            }
            if (key == "plugin:window|close" || key == "plugin:window|destroy") {
                gtk_window_close(GTK_WINDOW(window));
                return ok(nullptr);
            }
            if (key == "plugin:window|is_maximized") return ok(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(window))));
            if (key == "plugin:window|is_focused") return ok(static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window))));
            if (key == "plugin:window|internal_toggle_maximize") {
                if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
                else gtk_window_maximize(GTK_WINDOW(window));
                return ok(nullptr);
            }
            if (key == "plugin:window|scale_factor") return ok(gtk_widget_get_scale_factor(window));
            if (key == "plugin:window|set_background_color" || key == "plugin:webview|set_webview_background_color") {
                GdkRGBA color;
                if (!gdk_rgba_parse(&color, text("value").c_str())) return fail("invalid colour: " + text("value"));
                if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(window))) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &color);
                return ok(nullptr);
            }
        }
        return fail(key + " is not built yet");
    }

    void deliver_page_event(const std::string& label, const dispatch::Json& request) {
        auto it = listeners_.find(request["event"].get<std::string>());
        if (it == listeners_.end()) return;
        auto payload = request.find("payload");
        std::string text = payload == request.end() ? "null" : payload->dump();
        for (const auto& listener : it->second) listener(label, text);
    }

    // Every file comes from the program's embedded table; documents carry their security policy.
    static void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
        GtkApp* self = scheme_owner();
        const char* path = webkit_uri_scheme_request_get_path(request);
        AppResponse answer = self && self->pages_ ? self->pages_(path ? path : "/") : AppResponse{};
        if (answer.status != 200) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto* body = new std::string(std::move(answer.body));
        GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), static_cast<gssize>(body->size()),
                                                                   [](gpointer) {});
        g_object_set_data_full(G_OBJECT(stream), "klavora-body", body, [](gpointer data) { delete static_cast<std::string*>(data); });
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        // The header set replaces the response's headers, the content type among them.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
        for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // Pages never leave the application's scheme: web, mail and telephone links open in the
    // user's own programs, anything else is refused.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string target = uri ? uri : "";
        // Frames of a page may show blank or inline documents; they never see the bridge.
        bool inner = target == "about:blank" || target == "about:srcdoc";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (is_app_origin(target) || inner)) return FALSE;
        webkit_policy_decision_ignore(decision);
        if (webkit_navigation_action_is_user_gesture(action) && is_external_address(target)) open_externally(target);
        else logging::warn(kLogTarget, "navigation away from the application refused", {{"uri", target}});
        return TRUE;
    }

    // A new document has to ask for close requests again.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* ctx = static_cast<ViewContext*>(data);
        // The moment a window's page has loaded: start-up is measured up to this line.
        if (event == WEBKIT_LOAD_FINISHED) logging::info(kLogTarget, "page loaded", {{"window", ctx->label}});
        if (event != WEBKIT_LOAD_STARTED) return;
        ctx->app->close_handlers_.erase(ctx->label);
        ctx->app->close_requests_.erase(ctx->label);
    }

    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        std::string target = uri ? uri : "";
        if (webkit_navigation_action_is_user_gesture(action) && is_external_address(target)) open_externally(target);
        return nullptr;  // the application never opens browser windows of its own
    }

    static void open_externally(const std::string& url) {
        if (!is_external_address(url)) return;
        gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
        GError* error = nullptr;
        if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
            logging::warn(kLogTarget, "xdg-open failed", {{"error", error ? error->message : ""}});
            if (error) g_error_free(error);
        }
    }

    void on_ready() {
        if (setup_) setup_(*this);
        RunEvent ready{RunEventKind::Ready};
        dispatch(ready);
    }

    void dispatch(RunEvent& event) {
        if (handler_) handler_(*this, event);
    }

    void handle_exit_request(int code) {
        RunEvent event{RunEventKind::ExitRequested, code, false, {}};
        dispatch(event);
        if (event.prevent_exit) return;
        exit_code_ = code;
        gtk_main_quit();
    }

    void restore_geometry(GtkWidget* window, const std::string& label) {
        if (!window_state_) return;
        auto geometry = window_state_->get(label);
        if (!geometry) return;
        gtk_window_move(GTK_WINDOW(window), geometry->x, geometry->y);
        gtk_window_resize(GTK_WINDOW(window), geometry->width, geometry->height);
        if (geometry->maximized) gtk_window_maximize(GTK_WINDOW(window));
    }

    void record_geometry(GtkWidget* window, const std::string& label) {
        if (!window_state_ || !window_state_->remembers(label)) return;
        GdkWindow* gdk = gtk_widget_get_window(window);
        bool maximized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
        auto geometry = window_state_->get(label).value_or(WindowGeometry{});
        // A maximized window keeps the size it will return to.
        if (!maximized) {
            gtk_window_get_position(GTK_WINDOW(window), &geometry.x, &geometry.y);
            gtk_window_get_size(GTK_WINDOW(window), &geometry.width, &geometry.height);
        }
        geometry.maximized = maximized;
        window_state_->put(label, geometry);
    }

    static gboolean on_configure(GtkWidget* window, GdkEvent*, gpointer data) {
        auto* ctx = static_cast<ViewContext*>(data);
        ctx->app->record_geometry(window, ctx->label);
        return FALSE;
    }

    static gboolean on_window_state(GtkWidget* window, GdkEvent*, gpointer data) {
        auto* ctx = static_cast<ViewContext*>(data);
        ctx->app->record_geometry(window, ctx->label);
        return FALSE;
    }

    // Closing the main window quits the application, whatever other windows are open; the other
    // configured windows are hidden, not destroyed, until the application ends.
    static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer data) {
        auto* ctx = static_cast<ViewContext*>(data);
        GtkApp* self = ctx->app;
        if (self->window_state_) self->window_state_->save();
        if (closing_quits(ctx->label)) {
            self->handle_exit_request(0);
            return TRUE;
        }
        gtk_widget_hide(window);
        return TRUE;
    }

    // A detached window goes for good: its view leaves the maps before the widget is destroyed,
    // and every window hears the new list.
    // A detached chat window whose page follows "window:close-requested" hands its chat back to
    // the main window first and then destroys itself; a second close request while that runs is
    // ignored, and one after kCloseGrace closes the window whatever the page does.
    static gboolean on_detached_delete(GtkWidget* window, GdkEvent*, gpointer data) {
        auto* ctx = static_cast<ViewContext*>(data);
        GtkApp* self = ctx->app;
        if (self->close_handlers_.count(ctx->label)) {
            auto now = std::chrono::steady_clock::now();
            auto pending = self->close_requests_.find(ctx->label);
            if (pending == self->close_requests_.end()) {
                self->close_requests_[ctx->label] = now;
                dispatch::EventTarget target;
                target.kind = dispatch::EventTarget::Kind::Label;
                target.label = ctx->label;
                self->deliver("window:close-requested", target, "null");
                return TRUE;
            }
            if (now - pending->second < kCloseGrace) return TRUE;
        }
        self->destroy_detached(window, ctx->label);
        return TRUE;
    }

    void destroy_detached(GtkWidget* window, const std::string& label) {
        GtkApp* self = this;
        self->close_requests_.erase(label);
        self->close_handlers_.erase(label);
        if (self->window_state_) self->window_state_->save();
        {
            std::lock_guard lock(self->windows_mutex_);
            self->windows_.erase(label);
            self->views_.erase(label);
        }
        gtk_widget_destroy(window);
        if (auto shell = self->state_->try_get<chat_window::WindowShell>()) chat_window::announce(*shell);
        RunEvent destroyed{RunEventKind::WindowDestroyed};
        destroyed.label = label;
        self->dispatch(destroyed);
    }

    static gboolean on_signal(gpointer data) {
        logging::info(kLogTarget, "termination requested by signal");
        static_cast<GtkApp*>(data)->handle_exit_request(0);
        return G_SOURCE_CONTINUE;
    }

    std::unique_ptr<dispatch::ManagedState> state_;
    SetupHook setup_;
    RunEventHandler handler_;
    std::shared_ptr<const app_config::CommandAuthority> authority_;
    std::string version_;
    PageSource pages_;
    runtime::Runtime runtime_;
    std::unique_ptr<dispatch::Dispatcher> dispatcher_;
    std::unique_ptr<WindowStateStore> window_state_;  // main thread only
    mutable std::mutex windows_mutex_;  // windows_ and views_: changed on the main thread, read anywhere
    std::map<std::string, GtkWidget*> windows_;
    std::map<std::string, GtkWidget*> views_;
    std::vector<std::unique_ptr<ViewContext>> contexts_;
    std::map<std::string, std::vector<EventListener>> listeners_;
    int exit_code_ = 0;
    int listener_ids_ = 0;
    static constexpr std::chrono::seconds kCloseGrace{20};
    // Main thread only: windows whose page hands its chat back before closing, and their pending
    // close requests.
    std::set<std::string> close_handlers_;
    std::map<std::string, std::chrono::steady_clock::time_point> close_requests_;
    // Main-thread jobs queued by other threads check it, so none touches a destroyed app.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Detached chat windows as the chat commands see them. Called on the main thread (the chat window
// commands run inline there), except `broadcast`, which any thread may call.
class GtkChatWindows final : public chat_window::WindowShell {
public:
    explicit GtkChatWindows(GtkApp& app) : app_(app) {}

    bool exists(const std::string& label) override { return app_.window_for(label) != nullptr; }

    void build(const chat_window::WindowSpec& window_spec) override {
        app_config::WindowConfig config{
            .label = window_spec.label,
            .title = window_spec.title,
            .width = static_cast<int>(window_spec.width),
            .height = static_cast<int>(window_spec.height),
            .min_width = static_cast<int>(window_spec.min_width),
            .min_height = static_cast<int>(window_spec.min_height),
            .url = "klavora://app/" + window_spec.url,
            .visible = true,
        };
        GtkWidget* window = app_.create_window(config, true);
        GdkRGBA background{window_spec.background.r / 255.0, window_spec.background.g / 255.0, window_spec.background.b / 255.0,
                           window_spec.background.a / 255.0};
        GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    }

    void set_title(const std::string& label, const std::string& title) override {
        gtk_window_set_title(GTK_WINDOW(require(label)), title.c_str());
    }
    void unminimize(const std::string& label) override { gtk_window_deiconify(GTK_WINDOW(require(label))); }
    void show(const std::string& label) override { gtk_widget_show(require(label)); }
    void focus(const std::string& label) override { gtk_window_present(GTK_WINDOW(require(label))); }

    void request_close(const std::string& label) override {
        on_main_thread([&app = app_, label] {
            if (GtkWidget* window = app.window_for(label)) gtk_window_close(GTK_WINDOW(window));
        });
    }

    std::vector<std::string> labels() override { return app_.window_labels(); }

    void broadcast(const std::string& event, const std::string& payload_json) override {
        app_.deliver(event, dispatch::EventTarget{}, payload_json);
    }

private:
    GtkWidget* require(const std::string& label) {
        GtkWidget* window = app_.window_for(label);
        if (!window) throw std::runtime_error("window not found: " + label);
        return window;
    }

    GtkApp& app_;
};

// Every window carries the application's icon from the embedded interface files.
void set_default_window_icon() {
    AppResponse icon = serve_app_request("/app-icon.png");
    if (icon.status != 200) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.body.data()), icon.body.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
    } else {
        logging::warn(kLogTarget, "application icon unreadable", {{"error", error ? error->message : ""}});
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    if (error) g_error_free(error);
    g_object_unref(loader);
}

}  // namespace

bool closing_quits(const std::string& label) {
    return !label.starts_with("chat:") && label != "recorder" && label != "recording-preview" &&
           label != "recording-library";
}

Builder::Builder() : state_(std::make_unique<dispatch::ManagedState>()) {}
Builder::~Builder() = default;

dispatch::ManagedState& Builder::state() { return *state_; }

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::pages(PageSource source) {
    pages_ = std::move(source);
    return *this;
}

Builder& Builder::commands(std::shared_ptr<const dispatch::CommandTable> table) {
    commands_ = std::move(table);
    return *this;
}

std::unique_ptr<App> Builder::build(const app_config::Context& ctx) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
    set_default_window_icon();
    auto app = std::make_unique<GtkApp>(std::move(state_), std::move(setup_), std::move(commands_), ctx.authority, ctx.version,
                                        std::move(pages_));
    app->state().manage(std::shared_ptr<chat_window::WindowShell>(std::make_shared<GtkChatWindows>(*app)));
    app->state().manage(make_gtk_drag_shell([raw = app.get()](const std::string& label) { return raw->window_for(label); }));
    app->set_window_state(std::make_unique<WindowStateStore>(ctx.window_state_file, ctx.window_state_excluded));
    for (const auto& window : ctx.windows) app->add_window(window);
    return app;
}

}  // namespace klavora::shell
