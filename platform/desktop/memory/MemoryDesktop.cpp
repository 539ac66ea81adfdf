#include "platform/desktop/memory/MemoryDesktop.h"

#include "platform/desktop/Text.h"

#include <algorithm>
#include <stdexcept>

namespace platform::desktop::memory {

NodePtr Node::add(NodePtr child) {
    child->parent = std::weak_ptr<Node>();
    children.push_back(child);
    return child;
}

NodePtr make_node(std::string role, std::optional<std::string> title) {
    auto node = std::make_shared<Node>();
    node->role = std::move(role);
    node->title = std::move(title);
    return node;
}

namespace {

std::u16string to_u16(const std::string& s) { return to_utf16(s); }
std::string to_u8(const std::u16string& s) { return to_utf8(s); }

// Parents are linked lazily: tests build trees with `add`, which cannot know the shared owner.
void link_parents(const NodePtr& node, Pid pid) {
    node->pid = node->pid ? node->pid : pid;
    for (auto& child : node->children) {
        child->parent = node;
        link_parents(child, node->pid);
    }
}

class MemoryElement final : public Element {
public:
    MemoryElement(MemoryDesktop& desktop, NodePtr node, App* app) : desktop_(desktop), node_(std::move(node)), app_(app) {}

    bool equals(const Element& other) const override {
        auto* o = dynamic_cast<const MemoryElement*>(&other);
        return o && o->node_ == node_;
    }
    std::size_t hash() const override { return std::hash<const void*>()(node_.get()) & 0xFFFFFFFFu; }
    void set_timeout(double) override {}

    std::optional<Pid> pid() override {
        if (!alive()) return std::nullopt;
        return node_->pid;
    }
    std::optional<ElementInfo> read() override {
        if (!alive() || node_->unreadable) return std::nullopt;
        ElementInfo info;
        info.role = node_->role;
        info.subrole = node_->subrole;
        info.title = node_->title;
        info.description = node_->description;
        info.value = node_->value;
        info.enabled = node_->enabled;
        info.selected = node_->selected;
        info.identifier = node_->identifier;
        info.children = wrap(node_->children);
        if (node_->role == "AXTable" || node_->role == "AXOutline") {
            std::vector<NodePtr> rows;
            for (auto& c : node_->children)
                if (c->role == "AXRow") rows.push_back(c);
            info.visible_rows = wrap(rows);
        }
        return info;
    }
    std::optional<std::string> role() override { return alive() ? std::optional(node_->role) : std::nullopt; }
    std::optional<std::string> subrole() override { return alive() ? node_->subrole : std::nullopt; }
    std::optional<std::string> title() override { return alive() ? node_->title : std::nullopt; }
    std::optional<std::string> description() override { return alive() ? node_->description : std::nullopt; }
    AXValue value() override { return alive() ? node_->value : AXValue{}; }
    std::optional<bool> enabled() override { return alive() ? node_->enabled : std::nullopt; }
    std::optional<bool> selected() override { return alive() ? node_->selected : std::nullopt; }
    std::optional<bool> focused() override { return alive() ? node_->focused : std::nullopt; }
    std::optional<bool> modal() override { return alive() ? node_->modal : std::nullopt; }
    std::optional<bool> minimized() override { return alive() ? node_->minimized : std::nullopt; }
    std::optional<std::vector<ElementPtr>> children() override {
        if (!alive()) return std::nullopt;
        return wrap(node_->children);
    }
    ElementPtr parent() override {
        if (!alive()) return nullptr;
        auto p = node_->parent.lock();
        return p ? desktop_.element(p) : nullptr;
    }
    ElementPtr window() override {
        if (!alive()) return nullptr;
        for (auto p = node_->parent.lock(); p; p = p->parent.lock())
            if (p->role == "AXWindow") return desktop_.element(p);
        return nullptr;
    }
    std::optional<WindowNumber> window_number() override { return alive() ? node_->window_number : std::nullopt; }
    std::optional<Rect> frame() override { return alive() ? node_->frame : std::nullopt; }
    std::optional<std::vector<ElementPtr>> children_for(const std::string&, std::size_t, std::size_t*) override {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> actions() override {
        return alive() ? std::optional(node_->actions) : std::nullopt;
    }
    int perform(const std::string& action) override {
        if (!alive()) return -25202;
        if (node_->action_status != 0) return node_->action_status;
        if (node_->on_action) node_->on_action(*node_, action);
        return 0;
    }
    std::optional<bool> is_settable(const std::string& attribute) override {
        if (!alive()) return std::nullopt;
        if (attribute == "AXValue") return node_->value_settable;
        if (attribute == "AXSelected") return node_->selected_settable;
        return false;
    }
    bool set_value(const std::string& text) override {
        if (!alive() || !node_->value_settable) return false;
        node_->value = text;
        return true;
    }
    bool set_selected(bool selected) override {
        if (!alive() || !node_->selected_settable) return false;
        node_->selected = selected;
        return true;
    }
    bool set_focused(bool focused) override {
        if (!alive() || !node_->accepts_focus) return false;
        node_->focused = focused;
        if (focused && app_) app_->focused_element = node_;
        return true;
    }
    bool set_minimized(bool minimized) override {
        if (!alive()) return false;
        node_->minimized = minimized;
        if (node_->window_number) desktop_.set_minimized(*node_->window_number, minimized);
        return true;
    }
    std::optional<TextRange> selected_text_range() override { return alive() ? node_->selection : std::nullopt; }
    bool set_selected_text_range(TextRange range) override {
        if (!alive() || !node_->value_settable) return false;
        node_->selection = range;
        return true;
    }
    std::optional<std::vector<ElementPtr>> windows() override {
        if (!app_ || node_ != app_->root) return std::nullopt;
        std::vector<NodePtr> out;
        for (auto& c : node_->children)
            if (c->role == "AXWindow") out.push_back(c);
        return wrap(out);
    }
    std::optional<std::vector<ElementPtr>> sheets() override {
        std::vector<NodePtr> out;
        for (auto& c : node_->children)
            if (c->role == "AXSheet") out.push_back(c);
        return wrap(out);
    }
    ElementPtr focused_window() override { return app_ && app_->focused_window ? desktop_.element(app_->focused_window) : nullptr; }
    ElementPtr main_window() override { return app_ && app_->main_window ? desktop_.element(app_->main_window) : nullptr; }
    ElementPtr menu_bar() override { return app_ && app_->menu_bar ? desktop_.element(app_->menu_bar) : nullptr; }
    ElementPtr focused_element() override {
        return app_ && app_->focused_element ? desktop_.element(app_->focused_element) : nullptr;
    }
    std::optional<bool> focused_window_settable() override { return app_ != nullptr; }
    bool set_focused_window(const ElementPtr& window) override {
        auto* w = dynamic_cast<MemoryElement*>(window.get());
        if (!app_ || !w) return false;
        app_->focused_window = w->node_;
        return true;
    }
    bool set_frontmost() override {
        if (!app_) return false;
        return desktop_.activate(app_->info.pid, std::nullopt);
    }

    const NodePtr& node() const { return node_; }

private:
    bool alive() const { return node_->pid == 0 || desktop_.start_identity(node_->pid).has_value(); }
    std::vector<ElementPtr> wrap(const std::vector<NodePtr>& nodes) {
        std::vector<ElementPtr> out;
        for (auto& n : nodes) out.push_back(desktop_.element(n));
        return out;
    }
    MemoryDesktop& desktop_;
    NodePtr node_;
    App* app_;
};

}  // namespace

MemoryDesktop::MemoryDesktop() = default;

Desktop MemoryDesktop::desktop() {
    return Desktop{this, this, this, this, this, this, this, this, this, this};
}

void MemoryDesktop::add_process(Pid pid, std::string executable, std::uint64_t start, Pid parent) {
    processes_[pid] = Proc{std::move(executable), start, parent};
}

void MemoryDesktop::end_process(Pid pid) {
    processes_.erase(pid);
    if (auto* a = app(pid)) a->info.terminated = true;
}

void MemoryDesktop::restart_process(Pid pid, std::uint64_t newStart) {
    auto it = processes_.find(pid);
    if (it != processes_.end()) it->second.start = newStart;
}

App& MemoryDesktop::add_app(Pid pid, std::string name, std::optional<std::string> app_id, std::string executable) {
    if (!processes_.count(pid)) add_process(pid, executable);
    App& a = apps_[pid];
    a.info.pid = pid;
    a.info.name = std::move(name);
    a.info.app_id = std::move(app_id);
    a.info.executable = std::move(executable);
    a.info.regular = true;
    a.root = make_node("AXApplication", a.info.name);
    a.root->pid = pid;
    return a;
}

App* MemoryDesktop::app(Pid pid) {
    auto it = apps_.find(pid);
    return it == apps_.end() ? nullptr : &it->second;
}

void MemoryDesktop::add_entry(DesktopEntry entry) {
    auto path = entry.path;
    entries_[path] = std::move(entry);
}

NodePtr MemoryDesktop::add_window(Pid pid, WindowNumber id, Rect bounds, std::string title, bool on_screen, int layer) {
    WindowInfo info;
    info.id = id;
    info.owner_pid = pid;
    info.title = title;
    info.bounds = bounds;
    info.on_screen = on_screen;
    info.layer = layer;
    window_list.push_back(info);
    auto node = make_node("AXWindow", title);
    node->subrole = "AXStandardWindow";
    node->frame = bounds;
    node->window_number = id;
    node->pid = pid;
    if (auto* a = app(pid)) {
        a->root->children.push_back(node);
        node->parent = a->root;
        if (!a->focused_window) a->focused_window = node;
        if (!a->main_window) a->main_window = node;
    }
    return node;
}

WindowInfo* MemoryDesktop::window_info(WindowNumber id) {
    for (auto& w : window_list)
        if (w.id == id) return &w;
    return nullptr;
}

void MemoryDesktop::remove_window(WindowNumber id) {
    std::erase_if(window_list, [id](const WindowInfo& w) { return w.id == id; });
    for (auto& [pid, a] : apps_) {
        std::erase_if(a.root->children, [id](const NodePtr& n) { return n->window_number == id; });
        if (a.focused_window && a.focused_window->window_number == id) a.focused_window = nullptr;
        if (a.main_window && a.main_window->window_number == id) a.main_window = nullptr;
    }
}

void MemoryDesktop::move_window(WindowNumber id, Rect bounds) {
    if (auto* w = window_info(id)) w->bounds = bounds;
    for (auto& [pid, a] : apps_)
        for (auto& n : a.root->children)
            if (n->window_number == id) n->frame = bounds;
}

std::optional<std::uint64_t> MemoryDesktop::start_identity(Pid pid) {
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.start;
}

std::optional<Pid> MemoryDesktop::parent_pid(Pid pid) {
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.parent;
}

std::optional<std::string> MemoryDesktop::executable(Pid pid) {
    auto it = processes_.find(pid);
    if (it == processes_.end()) return std::nullopt;
    return it->second.executable;
}

std::optional<std::vector<WindowInfo>> MemoryDesktop::windows(bool onScreenOnly) {
    std::vector<WindowInfo> out;
    for (auto& w : window_list)
        if (!onScreenOnly || w.on_screen) out.push_back(w);
    return out;
}

std::optional<WindowInfo> MemoryDesktop::window(WindowNumber id) {
    if (auto* w = window_info(id)) return *w;
    return std::nullopt;
}

std::optional<std::vector<Rect>> MemoryDesktop::displays() {
    if (!displays_readable) return std::nullopt;
    return display_list;
}

bool MemoryDesktop::activate(Pid pid, std::optional<WindowNumber> window) {
    activations.emplace_back(pid, window);
    if (activate_raises_frontmost && start_identity(pid)) frontmost = pid;
    return true;
}

bool MemoryDesktop::set_minimized(WindowNumber window, bool minimized) {
    auto* w = window_info(window);
    if (!w) return false;
    w->minimized = minimized;
    w->on_screen = !minimized;
    return true;
}

std::vector<RunningApp> MemoryDesktop::running() {
    std::vector<RunningApp> out;
    for (auto& [pid, a] : apps_) {
        auto info = a.info;
        info.terminated = !start_identity(pid).has_value() || a.info.terminated;
        out.push_back(info);
    }
    return out;
}

std::optional<RunningApp> MemoryDesktop::running_app(Pid pid) {
    auto* a = app(pid);
    if (!a) return std::nullopt;
    auto info = a->info;
    info.terminated = !start_identity(pid).has_value() || a->info.terminated;
    return info;
}

std::optional<DesktopEntry> MemoryDesktop::read_entry(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

Pid MemoryDesktop::launch(const DesktopEntry& entry) {
    if (!launcher) throw std::runtime_error("The application could not be launched.");
    return launcher(entry);
}

ElementPtr MemoryDesktop::application(Pid pid) {
    auto* a = app(pid);
    if (!a) return nullptr;
    link_parents(a->root, pid);
    if (a->menu_bar) {
        a->menu_bar->pid = pid;
        link_parents(a->menu_bar, pid);
    }
    return std::make_shared<MemoryElement>(*this, a->root, a);
}

ElementPtr MemoryDesktop::element(const NodePtr& node) {
    if (!node) return nullptr;
    App* owner = app(node->pid);
    if (owner) {
        link_parents(owner->root, owner->info.pid);
        if (owner->menu_bar) link_parents(owner->menu_bar, owner->info.pid);
    }
    return std::make_shared<MemoryElement>(*this, node, owner);
}

ElementPtr MemoryDesktop::element_at(Point p, double) {
    // The deepest node whose frame holds the point, in the front-most window there.
    for (auto& w : window_list) {
        if (!w.on_screen || !w.bounds || !w.bounds->contains(p)) continue;
        auto* a = app(w.owner_pid);
        if (!a) return nullptr;
        link_parents(a->root, a->info.pid);
        NodePtr found;
        std::function<void(const NodePtr&)> visit = [&](const NodePtr& n) {
            if (n->frame && n->frame->contains(p)) found = n;
            for (auto& c : n->children) visit(c);
        };
        for (auto& n : a->root->children)
            if (n->window_number == w.id) visit(n);
        return found ? element(found) : nullptr;
    }
    return nullptr;
}

void MemoryDesktop::post_pointer(const PointerEvent& event, const EventTarget& target) {
    if (!can_post()) throw std::runtime_error("event posting is not permitted");
    pointer_events.push_back({event, target});
    if (target.foreground && event.kind != PointerEvent::Kind::Scroll) pointer = event.location;
    if (on_pointer) {
        on_pointer(event, target);
        return;
    }
    // A press on an editable field gives it keyboard focus, as toolkits do.
    if (event.kind != PointerEvent::Kind::Down) return;
    auto* a = app(target.pid);
    if (!a) return;
    NodePtr hit;
    std::function<void(const NodePtr&)> visit = [&](const NodePtr& n) {
        if (n->frame && n->frame->contains(event.location)) hit = n;
        for (auto& c : n->children) visit(c);
    };
    for (auto& w : a->root->children)
        if (w->window_number == target.window) visit(w);
    if (hit && hit->value_settable && hit->accepts_focus) {
        if (a->focused_element) a->focused_element->focused = false;
        a->focused_element = hit;
        hit->focused = true;
    }
}

void MemoryDesktop::post_key(const KeyEvent& event, const EventTarget& target) {
    if (!can_post()) throw std::runtime_error("event posting is not permitted");
    key_events.push_back({event, target});
    if (on_key) {
        on_key(event, target);
        return;
    }
    type_into_focused(event, target);
}

void MemoryDesktop::type_into_focused(const KeyEvent& event, const EventTarget& target) {
    if (!event.down || event.flags_changed) return;
    auto* a = app(target.pid);
    if (!a || !a->focused_element) return;
    auto& node = *a->focused_element;
    auto* text = std::get_if<std::string>(&node.value);
    if (!text) return;
    auto value = to_u16(*text);
    TextRange sel = node.selection.value_or(TextRange{static_cast<std::int64_t>(value.size()), 0});
    sel.location = std::clamp<std::int64_t>(sel.location, 0, static_cast<std::int64_t>(value.size()));
    sel.length = std::clamp<std::int64_t>(sel.length, 0, static_cast<std::int64_t>(value.size()) - sel.location);
    const bool command = (event.modifiers & kModCommand) != 0;
    if (command && event.key_code == 0) {   // select all
        node.selection = TextRange{0, static_cast<std::int64_t>(value.size())};
        return;
    }
    if (command && event.key_code == 125) {   // caret to the end
        node.selection = TextRange{static_cast<std::int64_t>(value.size()), 0};
        return;
    }
    if (command) return;
    if (event.key_code == 51) {   // backspace
        if (sel.length > 0) {
            value.erase(static_cast<std::size_t>(sel.location), static_cast<std::size_t>(sel.length));
        } else if (sel.location > 0) {
            value.erase(static_cast<std::size_t>(sel.location - 1), 1);
            --sel.location;
        }
        node.value = to_u8(value);
        node.selection = TextRange{sel.location, 0};
        return;
    }
    if (event.text.empty()) return;
    value.replace(static_cast<std::size_t>(sel.location), static_cast<std::size_t>(sel.length), event.text);
    node.value = to_u8(value);
    node.selection = TextRange{sel.location + static_cast<std::int64_t>(event.text.size()), 0};
}

void MemoryDesktop::emit_user_event(const MonitoredEvent& event) {
    auto copy = monitors_;
    for (auto& [token, handler] : copy) handler(event);
}

std::optional<std::uint64_t> MemoryDesktop::install(std::function<void(const MonitoredEvent&)> handler) {
    if (!monitor_available) return std::nullopt;
    auto token = next_monitor_++;
    monitors_[token] = std::move(handler);
    return token;
}

void MemoryDesktop::remove(std::uint64_t token) { monitors_.erase(token); }

Image MemoryDesktop::capture_window(WindowNumber window, double scale) {
    ++capture_count;
    if (on_capture) on_capture(window);
    if (!capture_failures.empty()) {
        auto failure = capture_failures.front();
        capture_failures.pop_front();
        throw failure;
    }
    auto* w = window_info(window);
    if (!w || !w->bounds) throw CaptureError(CaptureError::Kind::WindowUnavailable, "The app window is no longer available.");
    Image image;
    image.width = std::max(1, static_cast<int>(w->bounds->w() * scale));
    image.height = std::max(1, static_cast<int>(w->bounds->h() * scale));
    image.rgb.assign(static_cast<std::size_t>(image.width) * image.height * 3, 200);
    return image;
}

void MemoryDesktop::clear() {
    clipboard_items.clear();
    ++clipboard_changes;
}

bool MemoryDesktop::write(const std::vector<ClipboardItem>& items) {
    if (!clipboard_writable) return false;
    clipboard_items = items;
    ++clipboard_changes;
    return true;
}

std::unique_ptr<OverlayWindow> MemoryDesktop::make_pointer_window() {
    return std::make_unique<MemoryOverlayWindow>(*this, next_overlay_number++);
}

MemoryOverlayWindow::MemoryOverlayWindow(MemoryDesktop& desktop, WindowNumber number)
    : desktop_(desktop), number_(number) {
    desktop_.overlays.push_back(this);
}

MemoryOverlayWindow::~MemoryOverlayWindow() { std::erase(desktop_.overlays, this); }

void MemoryOverlayWindow::place_pointer(Point p, bool c) {
    tip = p;
    click = c;
    visible = true;
    ++placements;
}

}  // namespace platform::desktop::memory
