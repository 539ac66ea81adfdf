#include "platform/desktop/atspi/AtspiAccessibility.h"

#include "platform/desktop/Text.h"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace platform::desktop::atspi {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditable = "org.a11y.atspi.EditableText";
constexpr const char* kValue = "org.a11y.atspi.Value";
constexpr const char* kSelection = "org.a11y.atspi.Selection";

struct Ref {
    std::string bus;
    std::string path;
    bool operator==(const Ref&) const = default;
    bool null() const { return bus.empty() || path == "/org/a11y/atspi/null"; }
};

// One application's calls, one at a time, on a thread of its own.
class Lane {
public:
    explicit Lane(std::string name) {
        thread_ = std::thread([this, name] {
            pthread_setname_np(pthread_self(), "atspi-lane");
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                    if (stop_ && jobs_.empty()) return;
                    job = std::move(jobs_.front());
                    jobs_.pop_front();
                }
                job();
            }
        });
    }
    ~Lane() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

class AtspiBus : public std::enable_shared_from_this<AtspiBus> {
public:
    explicit AtspiBus(AtspiAccessibility::WindowLookup lookup) : lookup(std::move(lookup)) {}
    ~AtspiBus() {
        lanes_.clear();
        if (connection_) g_object_unref(connection_);
    }

    bool connect() {
        std::lock_guard lock(connect_mutex_);
        if (connection_) return true;
        auto now = std::chrono::steady_clock::now();
        if (now - last_attempt_ < std::chrono::seconds(2)) return false;
        last_attempt_ = now;
        GError* error = nullptr;
        GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) {
            g_clear_error(&error);
            return false;
        }
        GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                      "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
        g_object_unref(session);
        if (!reply) {
            g_clear_error(&error);
            return false;
        }
        const gchar* address = nullptr;
        g_variant_get(reply, "(&s)", &address);
        connection_ = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_variant_unref(reply);
        g_clear_error(&error);
        return connection_ != nullptr;
    }

    // One method call on the object's lane; nothing when it fails or does not answer in time.
    GVariant* call(const Ref& ref, const char* iface, const char* method, std::function<GVariant*()> params,
                   const char* replyType, int timeoutMs) {
        if (!connect() || ref.null()) return nullptr;
        struct Result {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
            GVariant* value = nullptr;
        };
        auto result = std::make_shared<Result>();
        auto* conn = connection_;
        g_object_ref(conn);
        auto bus = ref.bus, path = ref.path;
        std::string i = iface, m = method, t = replyType ? replyType : "";
        lane(ref.bus).post([=] {
            GError* error = nullptr;
            GVariant* value = g_dbus_connection_call_sync(conn, bus.c_str(), path.c_str(), i.c_str(), m.c_str(),
                                                          params ? params() : nullptr,
                                                          t.empty() ? nullptr : G_VARIANT_TYPE(t.c_str()),
                                                          G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
            g_clear_error(&error);
            g_object_unref(conn);
            std::lock_guard lock(result->mutex);
            if (result->done) {   // the caller gave up waiting
                if (value) g_variant_unref(value);
                return;
            }
            result->value = value;
            result->done = true;
            result->cv.notify_all();
        });
        std::unique_lock lock(result->mutex);
        result->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs + 50), [&] { return result->done; });
        if (!result->done) {
            result->done = true;
            return nullptr;
        }
        return result->value;
    }

    GVariant* property(const Ref& ref, const char* iface, const char* name, int timeoutMs) {
        std::string i = iface, n = name;
        GVariant* reply = call(ref, "org.freedesktop.DBus.Properties", "Get",
                               [i, n] { return g_variant_new("(ss)", i.c_str(), n.c_str()); }, "(v)", timeoutMs);
        if (!reply) return nullptr;
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        g_variant_unref(reply);
        return inner;
    }

    std::optional<Pid> pid_of(const std::string& busName) {
        {
            std::lock_guard lock(pid_mutex_);
            if (auto it = pids_.find(busName); it != pids_.end()) return it->second;
        }
        if (!connect()) return std::nullopt;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                      g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"),
                                                      G_DBUS_CALL_FLAGS_NONE, 500, nullptr, &error);
        g_clear_error(&error);
        if (!reply) return std::nullopt;
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        std::lock_guard lock(pid_mutex_);
        pids_[busName] = static_cast<Pid>(pid);
        return static_cast<Pid>(pid);
    }

    std::vector<Ref> applications() {
        std::vector<Ref> out;
        GVariant* reply = call({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"}, kAccessible,
                               "GetChildren", nullptr, "(a(so))", 1000);
        if (!reply) return out;
        GVariantIter* it = nullptr;
        g_variant_get(reply, "(a(so))", &it);
        const gchar *bus = nullptr, *path = nullptr;
        while (g_variant_iter_next(it, "(&s&o)", &bus, &path)) out.push_back({bus, path});
        g_variant_iter_free(it);
        g_variant_unref(reply);
        return out;
    }

    AtspiAccessibility::WindowLookup lookup;

private:
    Lane& lane(const std::string& bus) {
        std::lock_guard lock(lane_mutex_);
        for (auto it = lanes_.begin(); it != lanes_.end(); ++it) {
            if (it->first == bus) {
                lanes_.splice(lanes_.begin(), lanes_, it);
                return *lanes_.front().second;
            }
        }
        lanes_.emplace_front(bus, std::make_unique<Lane>(bus));
        // Idle lanes of applications long gone are let go.
        while (lanes_.size() > 64) lanes_.pop_back();
        return *lanes_.front().second;
    }

    GDBusConnection* connection_ = nullptr;
    std::mutex connect_mutex_;
    std::chrono::steady_clock::time_point last_attempt_{};
    std::mutex lane_mutex_;
    std::list<std::pair<std::string, std::unique_ptr<Lane>>> lanes_;
    std::mutex pid_mutex_;
    std::map<std::string, Pid> pids_;
};

namespace {

std::string ax_role(std::uint32_t role, bool multiLine) {
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON: return "AXButton";
        case ATSPI_ROLE_CHECK_BOX: return "AXCheckBox";
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_PAGE_TAB: return "AXRadioButton";
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT: return multiLine ? "AXTextArea" : "AXTextField";
        case ATSPI_ROLE_DOCUMENT_TEXT: return "AXTextArea";
        case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
        case ATSPI_ROLE_LABEL:
        case ATSPI_ROLE_STATIC:
        case ATSPI_ROLE_PARAGRAPH:
        case ATSPI_ROLE_CAPTION: return "AXStaticText";
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_ALERT:
        case ATSPI_ROLE_FILE_CHOOSER: return "AXWindow";
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_GROUPING:
        case ATSPI_ROLE_SECTION:
        case ATSPI_ROLE_STATUS_BAR:
        case ATSPI_ROLE_FORM:
        case ATSPI_ROLE_LANDMARK: return "AXGroup";
        case ATSPI_ROLE_MENU_BAR: return "AXMenuBar";
        case ATSPI_ROLE_MENU:
        case ATSPI_ROLE_POPUP_MENU: return "AXMenu";
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_CHECK_MENU_ITEM:
        case ATSPI_ROLE_RADIO_MENU_ITEM:
        case ATSPI_ROLE_TEAROFF_MENU_ITEM: return "AXMenuItem";
        case ATSPI_ROLE_TABLE:
        case ATSPI_ROLE_TREE_TABLE: return "AXTable";
        case ATSPI_ROLE_TREE: return "AXOutline";
        case ATSPI_ROLE_TABLE_ROW:
        case ATSPI_ROLE_TREE_ITEM: return "AXRow";
        case ATSPI_ROLE_TABLE_CELL:
        case ATSPI_ROLE_LIST_ITEM: return "AXCell";
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX: return "AXList";
        case ATSPI_ROLE_SCROLL_PANE:
        case ATSPI_ROLE_VIEWPORT: return "AXScrollArea";
        case ATSPI_ROLE_SCROLL_BAR: return "AXScrollBar";
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_DIAL: return "AXSlider";
        case ATSPI_ROLE_SPIN_BUTTON: return "AXIncrementor";
        case ATSPI_ROLE_PAGE_TAB_LIST: return "AXTabGroup";
        case ATSPI_ROLE_TOOL_BAR: return "AXToolbar";
        case ATSPI_ROLE_IMAGE:
        case ATSPI_ROLE_ICON: return "AXImage";
        case ATSPI_ROLE_LINK: return "AXLink";
        case ATSPI_ROLE_HEADING: return "AXHeading";
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_FRAME: return "AXWebArea";
        case ATSPI_ROLE_PROGRESS_BAR:
        case ATSPI_ROLE_LEVEL_BAR: return "AXProgressIndicator";
        case ATSPI_ROLE_SPLIT_PANE: return "AXSplitGroup";
        case ATSPI_ROLE_SEPARATOR: return "AXSplitter";
        case ATSPI_ROLE_APPLICATION: return "AXApplication";
        case ATSPI_ROLE_TERMINAL: return "AXTextArea";
        default: return "AXUnknown";
    }
}

// AT-SPI action names in the helper's vocabulary, and back.
std::string ax_action(const std::string& name) {
    auto lower = lowercased(name);
    if (lower == "click" || lower == "press" || lower == "activate" || lower == "toggle" || lower == "jump" ||
        lower == "select")
        return "AXPress";
    if (lower == "showmenu" || lower == "show menu" || lower == "menu" || lower == "popup") return "AXShowMenu";
    if (lower == "increase" || lower == "increment") return "AXIncrement";
    if (lower == "decrease" || lower == "decrement") return "AXDecrement";
    if (lower == "expand or contract" || lower == "expand" || lower == "collapse") return "AXExpand";
    std::string out = "AX";
    bool upper = true;
    for (char c : name) {
        if (c == ' ' || c == '_' || c == '-') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

class AtspiElement final : public Element {
public:
    AtspiElement(std::shared_ptr<AtspiBus> bus, Ref ref) : bus_(std::move(bus)), ref_(std::move(ref)) {}

    bool equals(const Element& other) const override {
        auto* o = dynamic_cast<const AtspiElement*>(&other);
        return o && o->ref_ == ref_;
    }
    std::size_t hash() const override { return std::hash<std::string>()(ref_.bus + ref_.path) & 0xFFFFFFFFFFFFULL; }
    void set_timeout(double seconds) override { timeout_ms_ = std::max(50, static_cast<int>(seconds * 1000)); }

    std::optional<Pid> pid() override { return bus_->pid_of(ref_.bus); }

    std::optional<ElementInfo> read() override {
        auto roleNumber = role_value();
        if (!roleNumber) return std::nullopt;
        auto states = state_set();
        ElementInfo info;
        info.role = top_level(*roleNumber) ? "AXWindow" : ax_role(*roleNumber, has(states, ATSPI_STATE_MULTI_LINE));
        auto name = string_property(kAccessible, "Name");
        auto description = string_property(kAccessible, "Description");
        fill_labels(*info.role, name, description, info.title, info.description);
        info.value = value_for(*info.role, states);
        if (states) {
            info.enabled = has(states, ATSPI_STATE_ENABLED) || has(states, ATSPI_STATE_SENSITIVE);
            if (has(states, ATSPI_STATE_SELECTABLE)) info.selected = has(states, ATSPI_STATE_SELECTED);
        }
        if (auto attrs = attributes(); attrs.count("id")) info.identifier = attrs["id"];
        info.subrole = subrole_for(*roleNumber, states);
        if (!info.subrole && info.role == std::optional<std::string>("AXWindow")) info.subrole = "AXStandardWindow";
        info.children = child_list();
        return info;
    }
    std::optional<std::string> role() override {
        auto r = role_value();
        if (!r) return std::nullopt;
        if (top_level(*r)) return "AXWindow";
        return ax_role(*r, has(state_set(), ATSPI_STATE_MULTI_LINE));
    }
    std::optional<std::string> subrole() override {
        auto r = role_value();
        if (!r) return std::nullopt;
        auto sub = subrole_for(*r, state_set());
        if (!sub && top_level(*r)) sub = "AXStandardWindow";
        return sub;
    }
    std::optional<std::string> title() override {
        auto r = role();
        std::optional<std::string> t, d;
        fill_labels(r.value_or(""), string_property(kAccessible, "Name"), string_property(kAccessible, "Description"), t, d);
        return t;
    }
    std::optional<std::string> description() override {
        auto r = role();
        std::optional<std::string> t, d;
        fill_labels(r.value_or(""), string_property(kAccessible, "Name"), string_property(kAccessible, "Description"), t, d);
        return d;
    }
    AXValue value() override {
        auto r = role();
        if (!r) return {};
        return value_for(*r, state_set());
    }
    std::optional<bool> enabled() override {
        auto s = state_set();
        if (!s) return std::nullopt;
        return has(s, ATSPI_STATE_ENABLED) || has(s, ATSPI_STATE_SENSITIVE);
    }
    std::optional<bool> selected() override {
        auto s = state_set();
        if (!s || !has(s, ATSPI_STATE_SELECTABLE)) return std::nullopt;
        return has(s, ATSPI_STATE_SELECTED);
    }
    std::optional<bool> focused() override { return state_bit(ATSPI_STATE_FOCUSED); }
    std::optional<bool> modal() override { return state_bit(ATSPI_STATE_MODAL); }
    std::optional<bool> minimized() override { return state_bit(ATSPI_STATE_ICONIFIED); }
    std::optional<std::vector<ElementPtr>> children() override { return child_list(); }
    ElementPtr parent() override {
        GVariant* v = bus_->property(ref_, kAccessible, "Parent", timeout_ms_);
        if (!v) return nullptr;
        const gchar *bus = nullptr, *path = nullptr;
        g_variant_get(v, "(&s&o)", &bus, &path);
        Ref p{bus, path};
        g_variant_unref(v);
        if (p.null() || p.bus != ref_.bus) return nullptr;   // above the application: the registry
        return make(p);
    }
    ElementPtr window() override {
        auto node = parent();
        for (int i = 0; i < 64 && node; ++i) {
            auto* e = static_cast<AtspiElement*>(node.get());
            auto r = e->role_value();
            if (!r) return nullptr;
            if (*r == ATSPI_ROLE_APPLICATION) return nullptr;
            if (ax_role(*r, false) == "AXWindow" || e->top_level(*r)) return node;
            node = node->parent();
        }
        return nullptr;
    }
    std::optional<WindowNumber> window_number() override {
        auto r = role_value();
        if (!r || (ax_role(*r, false) != "AXWindow" && !top_level(*r))) return std::nullopt;
        auto f = frame();
        auto p = pid();
        if (!f || !p || !bus_->lookup.window_at) return std::nullopt;
        return bus_->lookup.window_at(*p, *f);
    }
    std::optional<Rect> frame() override {
        GVariant* v = bus_->call(ref_, kComponent, "GetExtents", [] { return g_variant_new("(u)", 0u); }, "((iiii))",
                                 timeout_ms_);
        if (!v) return std::nullopt;
        gint32 x, y, w, h;
        g_variant_get(v, "((iiii))", &x, &y, &w, &h);
        g_variant_unref(v);
        if (w < 0 || h < 0) return std::nullopt;
        return Rect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(w), static_cast<double>(h)};
    }
    std::optional<std::vector<ElementPtr>> children_for(const std::string&, std::size_t, std::size_t*) override {
        return std::nullopt;   // AT-SPI lists every child as a child
    }
    std::optional<std::vector<std::string>> actions() override {
        std::vector<std::string> out;
        auto r = role_value();
        if (!r) return std::nullopt;
        for (const auto& name : raw_actions()) {
            auto ax = ax_action(name);
            if (std::find(out.begin(), out.end(), ax) == out.end()) out.push_back(ax);
        }
        // Windows are raised through the window manager.
        if (ax_role(*r, false) == "AXWindow" || top_level(*r)) out.push_back("AXRaise");
        return out;
    }
    int perform(const std::string& action) override {
        if (action == "AXRaise") {
            auto p = pid();
            if (!p || !bus_->lookup.raise) return -25205;
            return bus_->lookup.raise(*p, window_number()) ? 0 : -25200;
        }
        auto names = raw_actions();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (ax_action(names[i]) != action) continue;
            auto index = static_cast<gint32>(i);
            GVariant* v = bus_->call(ref_, kAction, "DoAction", [index] { return g_variant_new("(i)", index); }, "(b)",
                                     timeout_ms_);
            if (!v) return -25204;   // no answer in time
            gboolean ok = FALSE;
            g_variant_get(v, "(b)", &ok);
            g_variant_unref(v);
            return ok ? 0 : -25200;
        }
        return -25206;   // the action is not offered
    }
    std::optional<bool> is_settable(const std::string& attribute) override {
        auto s = state_set();
        if (!s) return std::nullopt;
        if (attribute == "AXValue") return has(s, ATSPI_STATE_EDITABLE) && has_interface(kEditable);
        if (attribute == "AXSelected") return has(s, ATSPI_STATE_SELECTABLE);
        return false;
    }
    bool set_value(const std::string& text) override {
        std::string t = text;
        GVariant* v = bus_->call(ref_, kEditable, "SetTextContents", [t] { return g_variant_new("(s)", t.c_str()); },
                                 "(b)", timeout_ms_);
        return bool_reply(v);
    }
    bool set_selected(bool selected) override {
        auto p = parent();
        if (!p) return false;
        auto index = index_in_parent();
        if (!index) return false;
        auto* pe = static_cast<AtspiElement*>(p.get());
        gint32 i = *index;
        GVariant* v = bus_->call(pe->ref_, kSelection, selected ? "SelectChild" : "DeselectChild",
                                 [i] { return g_variant_new("(i)", i); }, "(b)", timeout_ms_);
        return bool_reply(v);
    }
    bool set_focused(bool focused) override {
        if (!focused) return false;
        GVariant* v = bus_->call(ref_, kComponent, "GrabFocus", nullptr, "(b)", timeout_ms_);
        return bool_reply(v);
    }
    bool set_minimized(bool minimized) override {
        if (minimized) return false;
        auto p = pid();
        return p && bus_->lookup.raise && bus_->lookup.raise(*p, window_number());
    }
    std::optional<TextRange> selected_text_range() override {
        auto text = text_content();
        if (!text) return std::nullopt;
        GVariant* n = bus_->call(ref_, kText, "GetNSelections", nullptr, "(i)", timeout_ms_);
        gint32 count = 0;
        if (n) {
            g_variant_get(n, "(i)", &count);
            g_variant_unref(n);
        }
        gint32 start = 0, end = 0;
        if (count > 0) {
            GVariant* s = bus_->call(ref_, kText, "GetSelection", [] { return g_variant_new("(i)", 0); }, "(ii)", timeout_ms_);
            if (!s) return std::nullopt;
            g_variant_get(s, "(ii)", &start, &end);
            g_variant_unref(s);
        } else {
            GVariant* caret = bus_->property(ref_, kText, "CaretOffset", timeout_ms_);
            if (!caret) return std::nullopt;
            start = end = g_variant_get_int32(caret);
            g_variant_unref(caret);
        }
        return TextRange{utf16Offset(*text, start), utf16Offset(*text, end) - utf16Offset(*text, start)};
    }
    bool set_selected_text_range(TextRange range) override {
        auto text = text_content();
        if (!text) return false;
        // AT-SPI counts characters; the helper counts UTF-16 units.
        gint32 start = character_offset(*text, range.location);
        gint32 end = character_offset(*text, range.location + range.length);
        if (start < 0 || end < 0) return false;
        GVariant* v = nullptr;
        if (range.length == 0) {
            v = bus_->call(ref_, kText, "SetCaretOffset", [start] { return g_variant_new("(i)", start); }, "(b)", timeout_ms_);
        } else {
            GVariant* n = bus_->call(ref_, kText, "GetNSelections", nullptr, "(i)", timeout_ms_);
            gint32 count = 0;
            if (n) {
                g_variant_get(n, "(i)", &count);
                g_variant_unref(n);
            }
            if (count > 0)
                v = bus_->call(ref_, kText, "SetSelection", [start, end] { return g_variant_new("(iii)", 0, start, end); },
                               "(b)", timeout_ms_);
            else
                v = bus_->call(ref_, kText, "AddSelection", [start, end] { return g_variant_new("(ii)", start, end); },
                               "(b)", timeout_ms_);
        }
        return bool_reply(v);
    }

    // An application's children are its top-level windows, whatever role a toolkit gives them.
    std::optional<std::vector<ElementPtr>> windows() override {
        if (role_value() != std::optional<std::uint32_t>(ATSPI_ROLE_APPLICATION)) return std::nullopt;
        return child_list();
    }
    std::optional<std::vector<ElementPtr>> sheets() override { return std::vector<ElementPtr>{}; }
    ElementPtr focused_window() override {
        auto wins = windows();
        if (!wins) return nullptr;
        for (auto& w : *wins) {
            auto* e = static_cast<AtspiElement*>(w.get());
            if (has(e->state_set(), ATSPI_STATE_ACTIVE)) return w;
        }
        // An application in the background keeps the window it would type into.
        std::vector<ElementPtr> showing;
        for (auto& w : *wins)
            if (has(static_cast<AtspiElement*>(w.get())->state_set(), ATSPI_STATE_SHOWING)) showing.push_back(w);
        return showing.size() == 1 ? showing.front() : nullptr;
    }
    ElementPtr main_window() override {
        auto wins = windows();
        if (!wins) return nullptr;
        for (auto& w : *wins)
            if (static_cast<AtspiElement*>(w.get())->role_value() == std::optional<std::uint32_t>(ATSPI_ROLE_FRAME)) return w;
        for (auto& w : *wins)
            if (has(static_cast<AtspiElement*>(w.get())->state_set(), ATSPI_STATE_SHOWING)) return w;
        return nullptr;
    }
    ElementPtr menu_bar() override {
        auto main = main_window();
        if (!main) return nullptr;
        std::deque<std::pair<ElementPtr, int>> work{{main, 0}};
        while (!work.empty()) {
            auto [node, depth] = work.front();
            work.pop_front();
            if (node->role() == std::optional<std::string>("AXMenuBar")) return node;
            if (depth >= 3) continue;
            for (auto& c : node->children().value_or(std::vector<ElementPtr>{})) work.emplace_back(c, depth + 1);
        }
        return nullptr;
    }
    ElementPtr focused_element() override {
        auto start = focused_window();
        if (!start) return nullptr;
        std::deque<std::pair<ElementPtr, int>> work{{start, 0}};
        int visited = 0;
        while (!work.empty() && visited < 400) {
            auto [node, depth] = work.front();
            work.pop_front();
            ++visited;
            auto* e = static_cast<AtspiElement*>(node.get());
            if (has(e->state_set(), ATSPI_STATE_FOCUSED)) return node;
            if (depth >= 12) continue;
            for (auto& c : node->children().value_or(std::vector<ElementPtr>{})) work.emplace_back(c, depth + 1);
        }
        return nullptr;
    }
    std::optional<bool> focused_window_settable() override { return false; }
    bool set_focused_window(const ElementPtr&) override { return false; }
    bool set_frontmost() override {
        auto p = pid();
        if (!p || !bus_->lookup.raise) return false;
        auto w = focused_window();
        if (!w) w = main_window();
        std::optional<WindowNumber> number;
        if (w) number = w->window_number();
        return bus_->lookup.raise(*p, number);
    }

    ElementPtr make(const Ref& r) const { return std::make_shared<AtspiElement>(bus_, r); }

private:
    using States = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // A "(b)" answer; false when there is none.
    static bool bool_reply(GVariant* v) {
        if (!v) return false;
        gboolean ok = FALSE;
        g_variant_get(v, "(b)", &ok);
        g_variant_unref(v);
        return ok;
    }
    static bool has(const States& s, int bit) {
        if (!s) return false;
        return bit < 32 ? (s->first >> bit) & 1u : (s->second >> (bit - 32)) & 1u;
    }
    // A top-level window: a child of the application element (toolkits give plain widgets shown as
    // windows roles such as filler or panel).
    bool top_level(std::uint32_t role) {
        if (ax_role(role, false) == "AXWindow") return true;
        if (role != ATSPI_ROLE_FILLER && role != ATSPI_ROLE_PANEL && role != ATSPI_ROLE_UNKNOWN &&
            role != ATSPI_ROLE_INTERNAL_FRAME && role != ATSPI_ROLE_ROOT_PANE)
            return false;
        if (!top_level_known_) {
            GVariant* v = bus_->property(ref_, kAccessible, "Parent", timeout_ms_);
            bool top = false;
            if (v) {
                const gchar *bus = nullptr, *path = nullptr;
                g_variant_get(v, "(&s&o)", &bus, &path);
                top = std::string(bus) == ref_.bus && std::string(path) == "/org/a11y/atspi/accessible/root";
                g_variant_unref(v);
                top_level_known_ = true;
            }
            top_level_ = top;
        }
        return top_level_;
    }
    std::optional<bool> state_bit(int bit) {
        auto s = state_set();
        if (!s) return std::nullopt;
        return has(s, bit);
    }
    std::optional<std::uint32_t> role_value() {
        GVariant* v = bus_->call(ref_, kAccessible, "GetRole", nullptr, "(u)", timeout_ms_);
        if (!v) return std::nullopt;
        guint32 r = 0;
        g_variant_get(v, "(u)", &r);
        g_variant_unref(v);
        return r;
    }
    States state_set() {
        GVariant* v = bus_->call(ref_, kAccessible, "GetState", nullptr, "(au)", timeout_ms_);
        if (!v) return std::nullopt;
        GVariantIter* it = nullptr;
        g_variant_get(v, "(au)", &it);
        std::uint32_t words[2] = {0, 0};
        guint32 word = 0;
        for (int i = 0; i < 2 && g_variant_iter_next(it, "u", &word); ++i) words[i] = word;
        g_variant_iter_free(it);
        g_variant_unref(v);
        return std::make_pair(words[0], words[1]);
    }
    std::optional<std::string> string_property(const char* iface, const char* name) {
        GVariant* v = bus_->property(ref_, iface, name, timeout_ms_);
        if (!v) return std::nullopt;
        std::optional<std::string> out;
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
        g_variant_unref(v);
        return out;
    }
    std::map<std::string, std::string> attributes() {
        std::map<std::string, std::string> out;
        GVariant* v = bus_->call(ref_, kAccessible, "GetAttributes", nullptr, "(a{ss})", timeout_ms_);
        if (!v) return out;
        GVariantIter* it = nullptr;
        g_variant_get(v, "(a{ss})", &it);
        const gchar *k = nullptr, *val = nullptr;
        while (g_variant_iter_next(it, "{&s&s}", &k, &val)) out[k] = val;
        g_variant_iter_free(it);
        g_variant_unref(v);
        return out;
    }
    bool has_interface(const char* iface) {
        GVariant* v = bus_->call(ref_, kAccessible, "GetInterfaces", nullptr, "(as)", timeout_ms_);
        if (!v) return false;
        GVariantIter* it = nullptr;
        g_variant_get(v, "(as)", &it);
        const gchar* name = nullptr;
        bool found = false;
        while (g_variant_iter_next(it, "&s", &name))
            if (std::string(name) == iface) found = true;
        g_variant_iter_free(it);
        g_variant_unref(v);
        return found;
    }
    std::optional<std::vector<ElementPtr>> child_list() {
        GVariant* v = bus_->call(ref_, kAccessible, "GetChildren", nullptr, "(a(so))", timeout_ms_);
        if (!v) return std::nullopt;
        std::vector<ElementPtr> out;
        GVariantIter* it = nullptr;
        g_variant_get(v, "(a(so))", &it);
        const gchar *bus = nullptr, *path = nullptr;
        while (g_variant_iter_next(it, "(&s&o)", &bus, &path)) {
            Ref r{bus, path};
            if (!r.null()) out.push_back(make(r));
        }
        g_variant_iter_free(it);
        g_variant_unref(v);
        return out;
    }
    std::optional<gint32> index_in_parent() {
        GVariant* v = bus_->call(ref_, kAccessible, "GetIndexInParent", nullptr, "(i)", timeout_ms_);
        if (!v) return std::nullopt;
        gint32 i = -1;
        g_variant_get(v, "(i)", &i);
        g_variant_unref(v);
        if (i < 0) return std::nullopt;
        return i;
    }
    std::vector<std::string> raw_actions() {
        std::vector<std::string> out;
        GVariant* v = bus_->call(ref_, kAction, "GetActions", nullptr, "(a(sss))", timeout_ms_);
        if (!v) return out;
        GVariantIter* it = nullptr;
        g_variant_get(v, "(a(sss))", &it);
        const gchar *name = nullptr, *desc = nullptr, *key = nullptr;
        while (g_variant_iter_next(it, "(&s&s&s)", &name, &desc, &key)) out.push_back(name);
        g_variant_iter_free(it);
        g_variant_unref(v);
        return out;
    }
    std::optional<std::string> text_content() {
        GVariant* v = bus_->call(ref_, kText, "GetText", [] { return g_variant_new("(ii)", 0, -1); }, "(s)", timeout_ms_);
        if (!v) return std::nullopt;
        const gchar* s = nullptr;
        g_variant_get(v, "(&s)", &s);
        std::string out = s ? s : "";
        g_variant_unref(v);
        return out;
    }
    // Character offsets (code points) and UTF-16 offsets of the same text.
    static std::int64_t utf16Offset(const std::string& text, gint32 characters) {
        auto u = to_utf16(text);
        std::int64_t units = 0;
        gint32 seen = 0;
        for (std::size_t i = 0; i < u.size() && seen < characters; ++i) {
            ++units;
            if (u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < u.size()) {
                ++units;
                ++i;
            }
            ++seen;
        }
        return units;
    }
    static gint32 character_offset(const std::string& text, std::int64_t units) {
        auto u = to_utf16(text);
        if (units < 0 || static_cast<std::size_t>(units) > u.size()) return -1;
        gint32 chars = 0;
        for (std::int64_t i = 0; i < units; ++i, ++chars)
            if (u[static_cast<std::size_t>(i)] >= 0xD800 && u[static_cast<std::size_t>(i)] <= 0xDBFF) ++i;
        return chars;
    }
    static std::optional<std::string> subrole_for(std::uint32_t role, const States& states) {
        if (role == ATSPI_ROLE_FRAME) return std::string("AXStandardWindow");
        if (role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER ||
            (role == ATSPI_ROLE_WINDOW && has(states, ATSPI_STATE_MODAL)))
            return std::string("AXDialog");
        return std::nullopt;
    }
    static void fill_labels(const std::string& role, const std::optional<std::string>& name,
                           const std::optional<std::string>& desc, std::optional<std::string>& title,
                           std::optional<std::string>& description) {
        bool textual = role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox";
        if (textual) {
            description = name && !name->empty() ? name : desc;
        } else {
            if (name && !name->empty()) title = name;
            if (desc && !desc->empty()) description = desc;
        }
    }
    AXValue value_for(const std::string& role, const States& states) {
        if (role == "AXTextField" || role == "AXTextArea" || role == "AXComboBox") {
            if (auto t = text_content()) return *t;
            return {};
        }
        if (role == "AXCheckBox" || role == "AXRadioButton") return has(states, ATSPI_STATE_CHECKED) ? 1.0 : 0.0;
        if (role == "AXSlider" || role == "AXIncrementor" || role == "AXProgressIndicator" || role == "AXScrollBar") {
            GVariant* v = bus_->property(ref_, kValue, "CurrentValue", timeout_ms_);
            if (!v) return {};
            double d = g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE) ? g_variant_get_double(v) : 0;
            g_variant_unref(v);
            return d;
        }
        return {};
    }

    std::shared_ptr<AtspiBus> bus_;
    Ref ref_;
    int timeout_ms_ = 1000;
    bool top_level_known_ = false;
    bool top_level_ = false;
};

}  // namespace

AtspiAccessibility::AtspiAccessibility(WindowLookup lookup) : bus_(std::make_shared<AtspiBus>(std::move(lookup))) {}
AtspiAccessibility::~AtspiAccessibility() = default;

bool AtspiAccessibility::available() { return bus_->connect(); }

ElementPtr AtspiAccessibility::application(Pid pid) {
    for (const auto& app : bus_->applications())
        if (bus_->pid_of(app.bus) == pid) return std::make_shared<AtspiElement>(bus_, app);
    return nullptr;
}

ElementPtr AtspiAccessibility::element_at(Point p, double timeoutSeconds) {
    // The deepest element of the front-most application window under the point.
    for (const auto& app : bus_->applications()) {
        AtspiElement root(bus_, app);
        for (auto& w : root.windows().value_or(std::vector<ElementPtr>{})) {
            w->set_timeout(timeoutSeconds);
            auto f = w->frame();
            if (!f || !f->contains(p)) continue;
            ElementPtr node = w;
            for (int depth = 0; depth < 32; ++depth) {
                ElementPtr next;
                for (auto& c : node->children().value_or(std::vector<ElementPtr>{})) {
                    c->set_timeout(timeoutSeconds);
                    if (auto cf = c->frame(); cf && cf->contains(p)) {
                        next = c;
                        break;
                    }
                }
                if (!next) break;
                node = next;
            }
            return node;
        }
    }
    return nullptr;
}

}  // namespace platform::desktop::atspi
