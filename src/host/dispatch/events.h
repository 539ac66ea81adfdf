#pragma once
// Events from the core to the user interface: a name, a target (every window or the windows with
// one label) and a JSON payload, passed on as JSON text so key order and 64-bit integers survive.

#include <cstdint>
#include <string>
#include <string_view>

namespace klavora::dispatch {

struct EventTarget {
    enum class Kind { All, Label };
    Kind kind = Kind::All;
    std::string label;

    static EventTarget all() { return {}; }
    static EventTarget window(std::string label) { return {Kind::Label, std::move(label)}; }
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // Must be safe to call from any thread.
    virtual void deliver(const std::string& name, const EventTarget& target, const std::string& payload_json) = 0;
    // One binary message over the data channel `id` of the window `window`; false when it cannot
    // be delivered. Safe to call from any thread.
    virtual bool deliver_channel(const std::string& window, std::uint64_t id, std::string_view bytes) {
        (void)window, (void)id, (void)bytes;
        return false;
    }
};

// A stream of binary messages back to the web view that opened it (its payload named it as
// "__CHANNEL__:{id}").
class DataChannel {
public:
    DataChannel(EventSink& sink, std::string window, std::uint64_t id)
        : sink_(sink), window_(std::move(window)), id_(id) {}
    std::uint64_t id() const { return id_; }
    const std::string& window() const { return window_; }
    // False when the message could not be delivered (the caller may fall back to an event).
    bool send(std::string_view bytes) { return sink_.deliver_channel(window_, id_, bytes); }

private:
    EventSink& sink_;
    std::string window_;
    std::uint64_t id_;
};

// Standard base64 (RFC 4648 alphabet, "=" padding), as channel bytes travel in text.
std::string base64_encode(std::string_view bytes);

// Event names are made of ASCII letters, digits and "-", "/", ":", "_".
bool valid_event_name(std::string_view name);

// Checks the name, then delivers. Throws klavora::AppError for an invalid name.
void emit(EventSink& sink, std::string_view name, const EventTarget& target, const std::string& payload_json);

}  // namespace klavora::dispatch
