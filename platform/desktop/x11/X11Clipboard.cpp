#include "platform/desktop/x11/X11Clipboard.h"

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::desktop::x11 {

namespace {

constexpr const char* kPlain = "text/plain;charset=utf-8";

std::string hex_encode(const std::string& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
std::string hex_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        auto v = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
        out += static_cast<char>((v(text[i]) << 4) | v(text[i + 1]));
    }
    return out;
}

}  // namespace

struct X11Clipboard::State {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    xcb_window_t root = 0;
    std::uint8_t xfixes_event = 0;
    bool xfixes = false;
    std::map<std::string, xcb_atom_t> atoms;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    std::atomic<std::int64_t> changes{0};
    bool owned = false;
    std::vector<ClipboardItem> owned_items;
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};
    std::deque<xcb_generic_event_t*> pending;   // events met while waiting for a reply

    xcb_atom_t atom(const std::string& name) {
        auto it = atoms.find(name);
        if (it != atoms.end()) return it->second;
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        atoms[name] = a;
        return a;
    }
    std::string atom_name(xcb_atom_t a) {
        auto* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
        std::string s = r ? std::string(xcb_get_atom_name_name(r), static_cast<std::size_t>(xcb_get_atom_name_name_length(r))) : "";
        free(r);
        return s;
    }
    void round_trip() { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    // The data the owner of our items offers for a requested target.
    std::optional<std::string> data_for(const std::string& target) {
        if (owned_items.empty()) return std::nullopt;
        const auto& reps = owned_items.front().representations;
        auto find = [&](const std::string& type) -> std::optional<std::string> {
            for (const auto& [t, d] : reps)
                if (t == type && d) return *d;
            return std::nullopt;
        };
        if (auto d = find(target)) return d;
        if (target == "UTF8_STRING" || target == "STRING" || target == "TEXT" || target == "text/plain")
            return find(kPlain);
        return std::nullopt;
    }

    void serve(xcb_selection_request_event_t* req) {
        xcb_selection_notify_event_t note{};
        note.response_type = XCB_SELECTION_NOTIFY;
        note.time = req->time;
        note.requestor = req->requestor;
        note.selection = req->selection;
        note.target = req->target;
        note.property = XCB_ATOM_NONE;
        auto property = req->property == XCB_ATOM_NONE ? req->target : req->property;
        if (owned && req->target == atom("TARGETS")) {
            std::vector<xcb_atom_t> targets{atom("TARGETS")};
            if (!owned_items.empty())
                for (const auto& [t, d] : owned_items.front().representations) {
                    targets.push_back(atom(t));
                    if (t == kPlain)
                        for (const char* alias : {"UTF8_STRING", "STRING", "TEXT", "text/plain"}) targets.push_back(atom(alias));
                }
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(targets.size()), targets.data());
            note.property = property;
        } else if (owned) {
            auto name = atom_name(req->target);
            if (auto data = data_for(name); data && data->size() < (1u << 22)) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, req->requestor, property, req->target, 8,
                                    static_cast<std::uint32_t>(data->size()), data->data());
                note.property = property;
            }
        }
        xcb_send_event(c, 0, req->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
        xcb_flush(c);
    }

    void handle(xcb_generic_event_t* ev) {
        auto type = ev->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            serve(reinterpret_cast<xcb_selection_request_event_t*>(ev));
        } else if (type == XCB_SELECTION_CLEAR) {
            owned = false;
            owned_items.clear();
        } else if (xfixes && type == xfixes_event + XCB_XFIXES_SELECTION_NOTIFY) {
            ++changes;
        }
    }

    // Waits for an event matching `want`, serving everything else meanwhile.
    xcb_generic_event_t* wait_for(const std::function<bool(xcb_generic_event_t*)>& want, int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (auto* ev = xcb_poll_for_event(c)) {
                if (want(ev)) return ev;
                handle(ev);
                free(ev);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(c)) return nullptr;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
        }
    }

    // Converts the clipboard to `target`; nothing when the owner does not deliver.
    std::optional<std::string> convert(xcb_atom_t target, xcb_atom_t* type) {
        auto property = atom("KLAVORA_CLIPBOARD");
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, atom("CLIPBOARD"), target, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        auto* ev = wait_for(
            [&](xcb_generic_event_t* e) {
                return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                       reinterpret_cast<xcb_selection_notify_event_t*>(e)->target == target;
            },
            1000);
        if (!ev) return std::nullopt;
        auto got = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->property;
        free(ev);
        if (got == XCB_ATOM_NONE) return std::nullopt;
        auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_ATOM_ANY, 0, 1u << 24), nullptr);
        if (!reply) return std::nullopt;
        *type = reply->type;
        std::string data(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        bool incremental = reply->type == atom("INCR");
        free(reply);
        if (!incremental) return data;
        // Large content arrives in pieces, each announced by a new value of the property.
        std::string whole;
        for (;;) {
            auto* note = wait_for(
                [&](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                2000);
            if (!note) return std::nullopt;
            free(note);
            auto* part = xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_ATOM_ANY, 0, 1u << 24), nullptr);
            if (!part) return std::nullopt;
            auto size = static_cast<std::size_t>(xcb_get_property_value_length(part));
            whole.append(static_cast<const char*>(xcb_get_property_value(part)), size);
            free(part);
            if (size == 0) return whole;
            if (whole.size() > (64u << 20)) return std::nullopt;
        }
    }
};

X11Clipboard::X11Clipboard() : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.c = xcb_connect(nullptr, nullptr);
    if (!s.c || xcb_connection_has_error(s.c)) {
        if (s.c) xcb_disconnect(s.c);
        s.c = nullptr;
        return;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(s.c)).data;
    s.root = screen->root;
    s.window = xcb_generate_id(s.c);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(s.c, XCB_COPY_FROM_PARENT, s.window, s.root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    if (auto* ext = xcb_get_extension_data(s.c, &xcb_xfixes_id); ext && ext->present) {
        free(xcb_xfixes_query_version_reply(s.c, xcb_xfixes_query_version(s.c, 5, 0), nullptr));
        s.xfixes = true;
        s.xfixes_event = ext->first_event;
        xcb_xfixes_select_selection_input(s.c, s.window, s.atom("CLIPBOARD"),
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    xcb_flush(s.c);
    s.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

X11Clipboard::~X11Clipboard() {
    auto& s = *state_;
    if (thread_.joinable()) {
        s.stopping = true;
        std::uint64_t one = 1;
        (void)!::write(s.wake, &one, sizeof one);
        thread_.join();
    }
    if (s.wake >= 0) ::close(s.wake);
    if (s.c) xcb_disconnect(s.c);
}

void X11Clipboard::run() {
    pthread_setname_np(pthread_self(), "clipboard");
    auto& s = *state_;
    while (!s.stopping) {
        pollfd fds[2] = {{xcb_get_file_descriptor(s.c), POLLIN, 0}, {s.wake, POLLIN, 0}};
        ::poll(fds, 2, -1);
        std::uint64_t drained = 0;
        (void)!::read(s.wake, &drained, sizeof drained);
        while (auto* ev = xcb_poll_for_event(s.c)) {
            s.handle(ev);
            free(ev);
        }
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(s.mutex);
                if (s.jobs.empty()) break;
                job = std::move(s.jobs.front());
                s.jobs.pop_front();
            }
            job();
        }
        if (xcb_connection_has_error(s.c)) break;
    }
    // A lost display ends every ownership; jobs already queued still run (their requests fail).
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(s.mutex);
        s.owned = false;
        s.lost = true;
        left.swap(s.jobs);
    }
    for (auto& job : left) job();
}

void X11Clipboard::submit(std::function<void()> job) {
    auto& s = *state_;
    if (!s.c || !thread_.joinable()) return;
    std::mutex done;
    std::condition_variable cv;
    bool finished = false;
    {
        std::lock_guard lock(s.mutex);
        if (s.lost) return;
        s.jobs.push_back([&] {
            job();
            std::lock_guard l(done);
            finished = true;
            cv.notify_all();
        });
    }
    std::uint64_t one = 1;
    (void)!::write(s.wake, &one, sizeof one);
    std::unique_lock lock(done);
    cv.wait(lock, [&] { return finished; });
}

std::int64_t X11Clipboard::change_count() {
    // Owner changes that have reached the server are counted before answering.
    submit([this] {
        auto& s = *state_;
        s.round_trip();
        while (auto* ev = xcb_poll_for_event(s.c)) {
            s.handle(ev);
            free(ev);
        }
    });
    return state_->changes.load();
}

std::vector<ClipboardItem> X11Clipboard::items() {
    std::vector<ClipboardItem> out;
    submit([&] {
        auto& s = *state_;
        if (s.owned) {
            out = s.owned_items;
            return;
        }
        auto* owner = xcb_get_selection_owner_reply(s.c, xcb_get_selection_owner(s.c, s.atom("CLIPBOARD")), nullptr);
        bool none = !owner || owner->owner == XCB_NONE;
        free(owner);
        if (none) return;
        xcb_atom_t type = 0;
        auto targets = s.convert(s.atom("TARGETS"), &type);
        ClipboardItem item;
        if (targets) {
            auto* atoms = reinterpret_cast<const xcb_atom_t*>(targets->data());
            for (std::size_t i = 0; i < targets->size() / 4; ++i) {
                auto name = s.atom_name(atoms[i]);
                if (name.empty() || name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" ||
                    name == "SAVE_TARGETS" || name == "DELETE" || name == "INSERT_PROPERTY" || name == "INSERT_SELECTION")
                    continue;
                xcb_atom_t t = 0;
                item.representations.emplace_back(name, s.convert(atoms[i], &t));
            }
        } else {
            xcb_atom_t t = 0;
            if (auto text = s.convert(s.atom("UTF8_STRING"), &t)) item.representations.emplace_back(kPlain, text);
        }
        if (!item.representations.empty()) out.push_back(std::move(item));
    });
    return out;
}

void X11Clipboard::clear() { write({}); }

bool X11Clipboard::write(const std::vector<ClipboardItem>& items) {
    bool ok = false;
    submit([&] {
        auto& s = *state_;
        s.owned_items = items;
        xcb_set_selection_owner(s.c, s.window, s.atom("CLIPBOARD"), XCB_CURRENT_TIME);
        auto* owner = xcb_get_selection_owner_reply(s.c, xcb_get_selection_owner(s.c, s.atom("CLIPBOARD")), nullptr);
        ok = owner && owner->owner == s.window;
        free(owner);
        s.owned = ok;
        s.round_trip();
        while (auto* ev = xcb_poll_for_event(s.c)) {
            s.handle(ev);
            free(ev);
        }
    });
    return ok;
}

std::string X11Clipboard::encode_items(const std::vector<ClipboardItem>& items) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& item : items) {
        nlohmann::json reps = nlohmann::json::array();
        for (const auto& [type, data] : item.representations)
            if (data) reps.push_back({{"type", type}, {"data", hex_encode(*data)}});
        j.push_back(reps);
    }
    return j.dump();
}

std::vector<ClipboardItem> X11Clipboard::decode_items(const std::string& text) {
    std::vector<ClipboardItem> out;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_array()) return out;
    for (const auto& reps : j) {
        if (!reps.is_array()) continue;
        ClipboardItem item;
        for (const auto& r : reps)
            if (r.is_object() && r.contains("type") && r.contains("data") && r["type"].is_string() && r["data"].is_string())
                item.representations.emplace_back(r["type"].get<std::string>(), hex_decode(r["data"].get<std::string>()));
        out.push_back(std::move(item));
    }
    return out;
}

void X11Clipboard::hand_over(const std::vector<std::string>& keeper) {
    std::vector<ClipboardItem> kept;
    bool managed = false;
    submit([&] {
        auto& s = *state_;
        if (!s.owned || s.owned_items.empty()) return;
        kept = s.owned_items;
        auto* manager = xcb_get_selection_owner_reply(s.c, xcb_get_selection_owner(s.c, s.atom("CLIPBOARD_MANAGER")), nullptr);
        bool present = manager && manager->owner != XCB_NONE;
        free(manager);
        if (!present) return;
        xcb_convert_selection(s.c, s.window, s.atom("CLIPBOARD_MANAGER"), s.atom("SAVE_TARGETS"), XCB_ATOM_NONE,
                              XCB_CURRENT_TIME);
        xcb_flush(s.c);
        auto* ev = s.wait_for([](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY; }, 2000);
        managed = ev != nullptr;
        free(ev);
    });
    if (managed || kept.empty() || keeper.empty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> args = keeper;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        if (::fork() == 0) {
            // The helper blocks its termination signals and ignores SIGPIPE; its children must not.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(fds[0], 0);
            int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    if (middle > 0) {
        auto text = encode_items(kept);
        const char* p = text.data();
        std::size_t left = text.size();
        while (left > 0) {
            ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        int status = 0;
        ::waitpid(middle, &status, 0);
    }
    ::close(fds[1]);
    // The keeper takes the selection over before this process ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        bool stillOwned = true;
        submit([&] { stillOwned = state_->owned; });
        if (!stillOwned) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void X11Clipboard::serve_until_replaced(const std::vector<ClipboardItem>& items) {
    X11Clipboard board;
    if (!board.write(items)) return;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (board.state_->lost) return;
        bool owned = false;
        board.submit([&] { owned = board.state_->owned; });
        if (!owned) return;
    }
}

}  // namespace platform::desktop::x11
