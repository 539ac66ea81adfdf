#include "KlavoraRodariraZuv/native/NativeAppInput.h"

#include "KlavoraRodariraZuv/native/ControlError.h"
#include "KlavoraRodariraZuv/native/NativeAccessibilitySnapshot.h"
#include "KlavoraRodariraZuv/native/NativeForegroundGuard.h"
#include "platform/desktop/Text.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace rodarira {

using platform::desktop::KeyEvent;
using platform::desktop::MouseButton;
using platform::desktop::Point;
using platform::desktop::PointerEvent;
using platform::desktop::Rect;
namespace pd = platform::desktop;

namespace {

const char* kLocked = "This system locked. Input stopped; unlock it before continuing.";
const char* kNoPointerRouting = "Background pointer permission or routing is unavailable.";
const char* kForegroundChanged =
    "Foreground focus changed. Release foreground control and observe before continuing in the background.";
const char* kCovered =
    "Another window covers this input location. Observe and bring the selected window forward before clicking.";
const char* kUnknownKey = "Unknown key. Use a named key or shortcut such as super+s, Return, Tab, or Escape.";

struct ModifierRow {
    std::uint64_t flag;
    std::uint16_t code;
};
const ModifierRow kModifierRows[] = {
    {pd::kModCommand, 55}, {pd::kModShift, 56}, {pd::kModOption, 58}, {pd::kModControl, 59}, {pd::kModFunction, 63}};

bool isGlobalShortcut(const std::string& name, std::uint64_t flags) {
    struct Rule {
        std::uint64_t mods;
        std::vector<std::string> names;
    };
    static const std::vector<Rule> rules = {
        {pd::kModCommand, {"tab", "space"}},
        {pd::kModCommand | pd::kModOption, {"escape", "esc", "d"}},
        {pd::kModCommand | pd::kModControl, {"q"}},
        {pd::kModCommand | pd::kModShift, {"3", "4", "5", "6"}},
        {pd::kModControl, {"up", "down", "left", "right", "space"}},
        // The session's own shortcuts on Linux desktops: window switching, virtual terminals,
        // logging out, locking and the launcher.
        {pd::kModOption, {"tab", "f1", "f2", "f4"}},
        {pd::kModCommand | pd::kModOption,
         {"delete", "backspace", "t", "l", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12"}},
        {pd::kModControl, {"l", "d", "tab", "a"}},
    };
    for (const auto& rule : rules)
        if ((flags & rule.mods) == rule.mods && std::find(rule.names.begin(), rule.names.end(), name) != rule.names.end())
            return true;
    return false;
}

PointerEvent pointerEvent(PointerEvent::Kind kind, Point p, MouseButton button, int clickCount, std::uint64_t flags) {
    PointerEvent e;
    e.kind = kind;
    e.location = p;
    e.button = button;
    e.click_count = clickCount;
    e.modifiers = flags;
    return e;
}

MouseButton clickButton(const std::string& name) {
    if (name == "right") return MouseButton::Right;
    if (name == "middle") return MouseButton::Middle;
    return MouseButton::Left;
}

std::string kindName(PointerEvent::Kind kind) {
    switch (kind) {
        case PointerEvent::Kind::Down: return "click";
        case PointerEvent::Kind::Move: return "move";
        case PointerEvent::Kind::Drag: return "drag";
        case PointerEvent::Kind::Scroll: return "scroll";
        case PointerEvent::Kind::Up: return "";
    }
    return "";
}

}  // namespace

NativeAppInput::NativeAppInput(pd::Desktop desktop, const glimmet::SystemIdentityResolver& identity,
                               const NativeHostedWindow::Context& hostedContext, NativeBackgroundWindow& background,
                               std::int64_t eventMarker)
    : desktop_(desktop), identity_(identity), hosted_(hostedContext), background_(background), marker_(eventMarker) {}

std::int64_t NativeAppInput::drawEventMarker() {
    std::random_device device;
    std::uniform_int_distribution<std::int64_t> dist(1, std::numeric_limits<std::int64_t>::max());
    return dist(device);
}

const std::map<std::string, std::uint16_t>& NativeAppInput::keys() {
    static const std::map<std::string, std::uint16_t> table = {
        {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8}, {"v", 9},
        {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31}, {"u", 32},
        {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
        {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28}, {"0", 29},
        {"equal", 24}, {"=", 24}, {"minus", 27}, {"-", 27}, {"bracketright", 30}, {"bracketleft", 33},
        {"apostrophe", 39}, {"semicolon", 41}, {"backslash", 42}, {"comma", 43}, {"slash", 44}, {"period", 47},
        {"grave", 50},
        {"return", 36}, {"enter", 36}, {"tab", 48}, {"space", 49}, {"backspace", 51}, {"escape", 53}, {"esc", 53},
        {"delete", 117}, {"forwarddelete", 117}, {"home", 115}, {"end", 119}, {"pageup", 116}, {"pagedown", 121},
        {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
        {"super", 55}, {"command", 55}, {"shift", 56}, {"alt", 58}, {"option", 58}, {"control", 59}, {"ctrl", 59},
        {"fn", 63},
        {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
        {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113},
        {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90},
        {"kp_decimal", 65}, {"kp_multiply", 67}, {"kp_add", 69}, {"kp_divide", 75}, {"kp_enter", 76},
        {"kp_subtract", 78}, {"kp_0", 82}, {"kp_1", 83}, {"kp_2", 84}, {"kp_3", 85}, {"kp_4", 86}, {"kp_5", 87},
        {"kp_6", 88}, {"kp_7", 89}, {"kp_8", 91}, {"kp_9", 92},
    };
    return table;
}

std::uint64_t NativeAppInput::modifierFlags(const std::vector<std::string>& names) {
    std::uint64_t flags = 0;
    for (const auto& name : names) {
        auto lower = pd::lowercased(name);
        if (lower == "cmd" || lower == "command" || lower == "super" || lower == "meta")
            flags |= pd::kModCommand;
        else if (lower == "ctrl" || lower == "control")
            flags |= pd::kModControl;
        else if (lower == "alt" || lower == "option")
            flags |= pd::kModOption;
        else if (lower == "shift")
            flags |= pd::kModShift;
        else if (lower == "fn" || lower == "function")
            flags |= pd::kModFunction;
        else
            throw ControlError("Unknown modifier: " + name);
    }
    return flags;
}

Point NativeAppInput::point(double x, double y, pd::Size imageSize, const Rect& windowBounds) {
    const char* outside = "Use a point inside the latest screenshot.";
    if (!std::isfinite(x) || !std::isfinite(y)) throw ControlError(outside);
    if (!(imageSize.width > 0) || !(imageSize.height > 0)) throw ControlError(outside);
    if (!(windowBounds.w() > 0) || !(windowBounds.h() > 0)) throw ControlError(outside);
    if (!(x >= 0 && x < imageSize.width && y >= 0 && y < imageSize.height)) throw ControlError(outside);
    double sx = windowBounds.min_x() + x * windowBounds.w() / imageSize.width;
    double sy = windowBounds.min_y() + y * windowBounds.h() / imageSize.height;
    if (!std::isfinite(sx) || !std::isfinite(sy)) throw ControlError("Window geometry is invalid.");
    return {sx, sy};
}

NativeAppInput::Route NativeAppInput::makeRoute(std::int32_t pid, std::int64_t windowID, const Rect& bounds,
                                                bool foreground, std::shared_ptr<NativeHostedWindow> hosted,
                                                std::int64_t uptimeNs) const {
    Route route;
    route.pid = pid;
    route.windowID = windowID;
    route.bounds = bounds;
    route.foreground = foreground;
    route.hosted = foreground ? nullptr : std::move(hosted);
    route.gestureID = uptimeNs & std::numeric_limits<std::int64_t>::max();
    route.generation = identity_.processStartIdentity(pid);
    return route;
}

pd::EventTarget NativeAppInput::target(const Route& route) const {
    pd::EventTarget t;
    t.foreground = route.foreground;
    t.pid = route.foreground ? route.pid : route.inputPID();
    t.window = route.foreground ? route.windowID : route.inputWindowID();
    t.window_bounds = route.hosted && !route.foreground ? route.hosted->bounds : route.bounds;
    t.marker = marker_;
    return t;
}

void NativeAppInput::backgroundIdentity(const Route& route) {
    auto now = identity_.processStartIdentity(route.pid);
    if (!route.generation || !now || *now != *route.generation)
        throw ControlError("The original app process has exited.");
    if (route.hosted && !route.hosted->isAlive(hosted_)) throw ControlError("The original app process has exited.");
}

void NativeAppInput::deliverPointer(const PointerEvent& event, const Route& route, bool releasing, bool feedback) {
    if (route.foreground) {
        try {
            desktop_.input->post_pointer(event, target(route));
        } catch (const std::runtime_error&) {
            throw ControlError("Could not create native pointer input.");
        }
        if (feedback && recordedInput) recordedInput(route);
        return;
    }
    backgroundIdentity(route);
    if (route.hosted && !releasing) route.hosted->validate(hosted_, route.pid, route.windowID, route.bounds);
    if (!desktop_.input->can_post_to_window())
        throw ControlError("Background pointer routing for this app is unavailable on this system.");
    try {
        desktop_.input->post_pointer(event, target(route));
    } catch (const std::runtime_error&) {
        throw ControlError("Could not create native pointer input.");
    }
    if (!feedback) return;
    if (recordedInput) recordedInput(route);
    auto kind = kindName(event.kind);
    if (!kind.empty() && pointerPosted) pointerPosted(route, event.location, kind);
}

void NativeAppInput::deliverKey(const KeyEvent& event, const Route& route, bool releasing, bool feedback) {
    if (!route.foreground) {
        backgroundIdentity(route);
        if (route.hosted && !releasing) {
            route.hosted->validate(hosted_, route.pid, route.windowID, route.bounds);
            NativeForegroundGuard::validateKeyboard(*desktop_.accessibility, route.hosted->windowID, route.hosted->pid,
                                                    route.pid);
        }
    }
    try {
        desktop_.input->post_key(event, target(route));
    } catch (const std::runtime_error&) {
        throw ControlError("Could not create keyboard input.");
    }
    if (feedback && recordedInput) recordedInput(route);
}

void NativeAppInput::requireAccess() {
    if (!desktop_.input->can_post()) throw ControlError(kNoPointerRouting);
}

void NativeAppInput::foregroundChecks(const Route& route) {
    auto now = identity_.processStartIdentity(route.pid);
    bool same = route.generation && now && *now == *route.generation;
    bool hostedOk = !route.hosted || route.hosted->isAlive(hosted_);
    auto front = desktop_.windows->frontmost_pid();
    if (!same || !hostedOk || !front || *front != route.pid) throw ControlError(kForegroundChanged);
}

runtime::Task<> NativeAppInput::postPointer(const PointerEvent& event, const Route& route, bool feedback,
                                            const Validate& validate) {
    if (event.kind == PointerEvent::Kind::Up) {
        deliverPointer(event, route, true, feedback);
        co_return;
    }
    if (desktop_.windows->screen_locked()) throw ControlError(kLocked);
    if (!route.foreground) {
        deliverPointer(event, route, false, feedback);
        co_return;
    }
    auto revalidate = [&]() -> runtime::Task<> {
        validate();
        co_await runtime::checkCancellation();
        if (desktop_.windows->screen_locked()) throw ControlError(kLocked);
        if (!desktop_.input->can_post()) throw ControlError(kNoPointerRouting);
        foregroundChecks(route);
    };
    co_await revalidate();
    auto windows = desktop_.windows->windows(true).value_or(std::vector<pd::WindowInfo>{});
    if (!NativeForegroundGuard::pointerReachesTarget(event.location, route.windowID, route.pid, windows)) {
        co_await runtime::checkCancellation();
        auto hit = NativeForegroundGuard::accessibilityPointerHit(*desktop_.accessibility, event.location);
        co_await runtime::checkCancellation();
        bool reaches = hit && hit->elementPID == route.pid && hit->windowPID == route.pid &&
                       hit->windowID == route.windowID && route.pid >= 1 && route.windowID >= 1;
        if (!reaches) throw ControlError(kCovered);
    }
    co_await runtime::checkCancellation();
    co_await revalidate();
    deliverPointer(event, route, false, feedback);
}

void NativeAppInput::post(const KeyEvent& event, const Route& route, bool release) {
    if (release || !event.down) {
        deliverKey(event, route, true, true);
        return;
    }
    if (desktop_.windows->screen_locked()) throw ControlError(kLocked);
    if (route.foreground) {
        foregroundChecks(route);
        NativeForegroundGuard::validateKeyboard(*desktop_.accessibility, route.windowID, route.pid, std::nullopt);
    }
    deliverKey(event, route, false, true);
}

void NativeAppInput::postPointerRelease(const PointerEvent& event, const Route& route) {
    if (event.kind != PointerEvent::Kind::Up) throw ControlError("Could not create native pointer input.");
    deliverPointer(event, route, true, true);
}

runtime::Task<std::shared_ptr<NativeAppInput::BackgroundLease>> NativeAppInput::beginBackground(const Route& route,
                                                                                             Validate validate) {
    if (route.foreground) co_return nullptr;
    auto lease = std::make_shared<BackgroundLease>();
    if (route.hosted) {
        route.hosted->validate(hosted_, route.pid, route.windowID, route.bounds);
        lease->parent = co_await background_.prepare(route.pid, route.windowID, route.pid, nullptr, validate);
        auto hosted = route.hosted;
        auto checked = [this, validate, hosted, route] {
            validate();
            hosted->validate(hosted_, route.pid, route.windowID, route.bounds);
        };
        try {
            lease->input = co_await background_.prepare(hosted->pid, hosted->windowID, route.pid, hosted, checked);
        } catch (...) {
            if (lease->parent) lease->parent->release();
            throw;
        }
    } else {
        lease->input = co_await background_.prepare(route.pid, route.windowID, route.pid, nullptr, validate);
    }
    if (!lease->input && !lease->parent) co_return nullptr;
    co_return lease;
}

// ---------------------------------------------------------------- gestures

namespace {
struct LeaseGuard {
    std::shared_ptr<NativeAppInput::BackgroundLease> lease;
    ~LeaseGuard() {
        if (lease) lease->release();
    }
};
}  // namespace

runtime::Task<> NativeAppInput::click(Point p, const Route& route, const std::string& button, int count,
                                      const std::vector<std::string>& modifiers, Validate validate) {
    auto flags = modifierFlags(modifiers);
    auto b = clickButton(button);
    validate();
    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    requireAccess();
    co_await postPointer(pointerEvent(PointerEvent::Kind::Move, p, b, 0, flags), route, true, validate);
    co_await runtime::sleepMs(12);
    for (int k = 1; k <= count; ++k) {
        co_await runtime::checkCancellation();
        validate();
        requireAccess();
        auto press = pointerEvent(PointerEvent::Kind::Down, p, b, k, flags);
        requireAccess();
        auto release = pointerEvent(PointerEvent::Kind::Up, p, b, k, flags);
        co_await postPointer(press, route, true, validate);
        co_await runtime::pauseMs(28);
        co_await postPointer(release, route, true, validate);
        if (k < count) co_await runtime::sleepMs(80);
    }
    if (guard.lease) co_await runtime::sleepMs(100);
}

runtime::Task<> NativeAppInput::hover(Point p, const Route& route, const std::vector<std::string>& modifiers,
                                      Validate validate) {
    validate();
    auto flags = modifierFlags(modifiers);
    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    requireAccess();
    co_await postPointer(pointerEvent(PointerEvent::Kind::Move, p, MouseButton::Left, 0, flags), route, true, validate);
}

runtime::Task<> NativeAppInput::drag(const std::vector<Point>& points, int durationMs, const Route& route,
                                     const std::vector<std::string>& modifiers, const std::string& button,
                                     Validate validate) {
    bool inside = std::all_of(points.begin(), points.end(), [&](const Point& q) { return route.bounds.contains(q); });
    if (points.size() < 2 || points.size() > 240 || durationMs < 50 || durationMs > 5000 || !inside)
        throw ControlError("Drag needs 2–240 points within this window and a duration of 50–5000 ms.");
    if (button != "left" && button != "right" && button != "middle")
        throw ControlError("Choose left, right or middle for dragging.");
    auto b = clickButton(button);
    auto flags = modifierFlags(modifiers);
    validate();
    co_await runtime::checkCancellation();
    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    requireAccess();
    co_await postPointer(pointerEvent(PointerEvent::Kind::Move, points[0], b, 0, flags), route, true, validate);
    requireAccess();
    co_await postPointer(pointerEvent(PointerEvent::Kind::Down, points[0], b, 1, flags), route, true, validate);
    const auto n = static_cast<long>(points.size());
    long steps = std::min(std::max(n - 1, static_cast<long>(durationMs / 12)), 240L);
    long pause = std::max(static_cast<long>(durationMs / steps), 1L);
    Point last = points[0];
    std::exception_ptr failure;
    try {
        for (long i = 1; i <= steps; ++i) {
            co_await runtime::sleepMs(static_cast<double>(pause));
            co_await runtime::checkCancellation();
            validate();
            double t = static_cast<double>(i) / static_cast<double>(steps) * static_cast<double>(n - 1);
            long j = std::min(n - 2, static_cast<long>(std::floor(t)));
            double f = t - static_cast<double>(j);
            Point q{points[j].x + f * (points[j + 1].x - points[j].x), points[j].y + f * (points[j + 1].y - points[j].y)};
            requireAccess();
            co_await postPointer(pointerEvent(PointerEvent::Kind::Drag, q, b, 1, flags), route, true, validate);
            last = q;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (desktop_.input->can_post()) {
        try {
            postPointerRelease(pointerEvent(PointerEvent::Kind::Up, last, b, 1, flags), route);
        } catch (...) {
            // A release that cannot be delivered is given up; the button-up was attempted.
        }
    }
    if (failure) std::rethrow_exception(failure);
}

runtime::Task<> NativeAppInput::scroll(Point p, long long dx, long long dy, const Route& route, Validate validate) {
    if (std::llabs(dx) > 10000 || std::llabs(dy) > 10000) throw ControlError("Unsupported scroll distance or routing.");
    validate();
    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    co_await hover(p, route, {}, validate);
    long long m = std::max(std::llabs(dx), std::llabs(dy));
    long long count = m < 40 ? 1 : (m < 1200 ? m / 40 : 30);
    for (long long i = 0; i < count; ++i) {
        co_await runtime::checkCancellation();
        validate();
        PointerEvent e;
        e.kind = PointerEvent::Kind::Scroll;
        e.location = p;
        e.scroll_dy = static_cast<int>(dy / count);
        e.scroll_dx = static_cast<int>(dx / count);
        co_await postPointer(e, route, true, validate);
        co_await runtime::sleepMs(10);
    }
}

// ---------------------------------------------------------------- keys

runtime::Task<> NativeAppInput::key(const std::string& combination, const Route& route, Validate validate) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        auto plus = combination.find('+', start);
        pieces.push_back(combination.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    const std::string& keyName = pieces.back();
    auto lower = pd::lowercased(keyName);
    auto found = keys().find(lower);
    if (keyName.empty() || found == keys().end()) throw ControlError(kUnknownKey);
    std::vector<std::string> modifierNames(pieces.begin(), pieces.end() - 1);
    auto flags = modifierFlags(modifierNames);
    if (route.foreground && isGlobalShortcut(lower, flags))
        throw ControlError("This shortcut controls this system globally. Use an approved app target instead.");
    if (!desktop_.input->can_post()) throw ControlError("Keyboard input permission is required.");
    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    if (route.hosted) route.hosted->validate(hosted_, route.pid, route.windowID, route.bounds);
    NativeForegroundGuard::validateKeyboard(*desktop_.accessibility, route.inputWindowID(), route.inputPID(),
                                            route.hosted ? std::optional(route.pid) : std::nullopt);

    std::vector<KeyEvent> presses;
    std::vector<KeyEvent> releases;
    if (!route.foreground) {
        std::uint64_t held = 0;
        for (const auto& row : kModifierRows) {
            if (!(flags & row.flag)) continue;
            held |= row.flag;
            presses.push_back(KeyEvent{true, true, row.code, held, {}});
        }
        for (auto it = std::rbegin(kModifierRows); it != std::rend(kModifierRows); ++it) {
            if (!(flags & it->flag)) continue;
            held &= ~it->flag;
            releases.push_back(KeyEvent{false, true, it->code, held, {}});
        }
    }
    KeyEvent down{true, false, found->second, flags, {}};
    KeyEvent up{false, false, found->second, flags, {}};
    if (pd::grapheme_count(keyName) == 1 && keyName.size() == 1 && flags == 0) {
        down.text = up.text = pd::to_utf16(lower);
    }
    co_await runtime::checkCancellation();
    validate();

    std::size_t sent = 0;
    bool keyDown = false;
    auto undo = [&] {
        if (keyDown) {
            try {
                deliverKey(up, route, true, true);
            } catch (...) {
            }
        }
        for (std::size_t i = releases.size() - std::min(sent, releases.size()); i < releases.size(); ++i) {
            try {
                deliverKey(releases[i], route, true, true);
            } catch (...) {
            }
        }
    };
    try {
        for (const auto& press : presses) {
            post(press, route, false);
            ++sent;
        }
        post(down, route, false);
        keyDown = true;
    } catch (...) {
        undo();
        throw;
    }
    co_await runtime::pauseMs(15);
    try {
        deliverKey(up, route, true, true);
        keyDown = false;
        for (const auto& release : releases) deliverKey(release, route, true, true);
    } catch (...) {
        undo();
        throw;
    }
}

std::optional<NativeAppInput::TextKey> NativeAppInput::textKey(const std::string& character) {
    if (character.size() != 1) return std::nullopt;
    static const std::map<char, std::string> shifted = {
        {'!', "1"},     {'@', "2"},         {'#', "3"},          {'$', "4"},         {'%', "5"},
        {'^', "6"},     {'&', "7"},         {'*', "8"},          {'(', "9"},         {')', "0"},
        {'_', "minus"}, {'+', "equal"},     {'{', "bracketleft"}, {'}', "bracketright"}, {'|', "backslash"},
        {':', "semicolon"}, {'"', "apostrophe"}, {'<', "comma"}, {'>', "period"}, {'?', "slash"}, {'~', "grave"}};
    static const std::map<char, std::string> unshifted = {
        {' ', "space"},     {'[', "bracketleft"}, {']', "bracketright"}, {'\'', "apostrophe"}, {';', "semicolon"},
        {'\\', "backslash"}, {',', "comma"},      {'/', "slash"},         {'.', "period"},      {'`', "grave"}};
    char c = character[0];
    if (auto s = shifted.find(c); s != shifted.end()) {
        auto k = keys().find(s->second);
        if (k != keys().end()) return TextKey{k->second, true};
        return std::nullopt;
    }
    std::string name;
    if (auto u = unshifted.find(c); u != unshifted.end())
        name = u->second;
    else
        name = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    auto k = keys().find(name);
    if (k == keys().end()) return std::nullopt;
    bool upper = std::tolower(static_cast<unsigned char>(c)) != c;
    return TextKey{k->second, upper};
}

runtime::Task<> NativeAppInput::typeText(const std::string& text, const Route& route, Validate validate) {
    if (text.size() > 32000 || !desktop_.input->can_post())
        throw ControlError("Text is too long or keyboard permission is missing.");
    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    if (route.hosted) route.hosted->validate(hosted_, route.pid, route.windowID, route.bounds);
    NativeForegroundGuard::validateKeyboard(*desktop_.accessibility, route.inputWindowID(), route.inputPID(),
                                            route.hosted ? std::optional(route.pid) : std::nullopt);
    for (const auto& character : pd::graphemes(text)) {
        co_await runtime::checkCancellation();
        validate();
        if (character == "\n" || character == "\r") {
            co_await key("Return", route, validate);
            continue;
        }
        if (character == "\t") {
            co_await key("Tab", route, validate);
            continue;
        }
        auto tk = textKey(character).value_or(TextKey{0, false});
        auto units = pd::to_utf16(character);
        std::uint64_t flags = tk.shift ? static_cast<std::uint64_t>(pd::kModShift) : 0;
        KeyEvent down{true, false, tk.code, flags, units};
        KeyEvent up{false, false, tk.code, flags, units};
        KeyEvent shiftDown{true, true, 56, pd::kModShift, {}};
        KeyEvent shiftUp{false, true, 56, 0, {}};
        auto letGoOfShift = [&] {
            if (!tk.shift) return;
            try {
                deliverKey(shiftUp, route, true, true);
            } catch (...) {
                // Best effort on the way out of a failure already being reported.
            }
        };
        if (tk.shift) post(shiftDown, route, false);
        try {
            post(down, route, false);
            deliverKey(up, route, true, true);
        } catch (...) {
            letGoOfShift();
            throw;
        }
        if (tk.shift) deliverKey(shiftUp, route, true, true);
        co_await runtime::yieldNow();
    }
}

runtime::Task<bool> NativeAppInput::typeField(pd::ElementPtr field, const std::string& text, bool replace,
                                              const Route& route, Validate validate) {
    const char* refuse = "Choose a visible editable text field before typing.";
    if (text.size() > 32000) throw ControlError(refuse);
    auto role = field->role();
    if (!role || (*role != "AXTextField" && *role != "AXTextArea" && *role != "AXComboBox")) throw ControlError(refuse);
    auto frame = field->frame();
    if (!frame || !route.bounds.contains(frame->center())) throw ControlError(refuse);
    std::optional<std::string> current;
    if (auto v = field->value(); std::holds_alternative<std::string>(v)) current = std::get<std::string>(v);
    std::optional<std::string> expected;
    if (replace)
        expected = text;
    else if (current)
        expected = *current + text;

    auto taken = co_await beginBackground(route, validate);
    LeaseGuard guard{taken};
    co_await click(frame->center(), route, "left", 1, {}, validate);
    bool inputStarted = false;
    auto* accessibility = desktop_.accessibility;
    auto inputPID = route.inputPID();
    Validate validateField = [validate, field, accessibility, inputPID, &inputStarted] {
        validate();
        if (!NativeAccessibilitySnapshot::hasTextFocus(*accessibility, *field, inputPID))
            throw ControlError(NativeAccessibilitySnapshot::textFocusRecovery(*field, inputStarted));
    };
    validateField();
    bool placed = false;
    if (current) {
        auto length = static_cast<std::int64_t>(pd::to_utf16(*current).size());
        placed = NativeAccessibilitySnapshot::setTextRange(
            *field, replace ? pd::TextRange{0, length} : pd::TextRange{length, 0});
    }
    if (!placed) co_await key(replace ? "super+a" : "super+down", route, validateField);
    if (replace) {
        inputStarted = true;
        if (text.empty())
            co_await key("Backspace", route, validateField);
        else
            co_await typeText(text, route, validateField);
    } else {
        inputStarted = !text.empty();
        co_await typeText(text, route, validateField);
    }
    co_await runtime::sleepMs(50);
    if (!expected) co_return false;
    auto after = field->value();
    auto* s = std::get_if<std::string>(&after);
    co_return s && *s == *expected;
}

}  // namespace rodarira
