#include "KlavoraRodariraZuv/native/NativeWindowCapture.h"

#include "KlavoraRodariraZuv/native/ControlError.h"

#include <algorithm>
#include <cmath>

namespace rodarira {

using platform::desktop::Rect;

NativeWindowCaptureError::NativeWindowCaptureError(Kind k)
    : std::runtime_error(k == Kind::WindowChanged ? "The window changed during capture. Observe it again."
                                                  : "The app window is no longer available."),
      kind(k) {}

void NativeWindowCapture::release() {
    if (!waiters_.empty()) {
        auto next = waiters_.front();
        waiters_.pop_front();
        loop_->post([next] { next.resume(); });
        return;
    }
    busy_ = false;
}

runtime::Task<NativeWindowImage> NativeWindowCapture::captureWindow(std::uint32_t windowID, std::int32_t ownerPID,
                                                                    std::uint64_t generation) {
    auto context = co_await runtime::currentContext();
    loop_ = &context->loop();
    co_await Acquire{*this};
    struct Leave {
        NativeWindowCapture& owner;
        ~Leave() { owner.release(); }
    } leave{*this};
    co_await runtime::checkCancellation();
    if (desktop_.windows->screen_locked()) throw ControlError("Unlock this system before capturing an app.");
    if (!desktop_.capture->permitted()) throw ControlError("Screen Recording permission is required.");
    auto pin = identity_.windowMutationIdentity(windowID);
    if (!pin || !pin->capturedBounds || pin->ownerProcessIdentifier != ownerPID ||
        pin->ownerProcessStartIdentity != generation)
        throw NativeWindowCaptureError(NativeWindowCaptureError::Kind::WindowUnavailable);
    auto live = desktop_.windows->window(windowID);
    co_await runtime::checkCancellation();
    if (!live || live->owner_pid != ownerPID) throw NativeWindowCaptureError(NativeWindowCaptureError::Kind::WindowChanged);
    if (!identity_.validateWindowMutationIdentity(*pin, *pin->capturedBounds))
        throw NativeWindowCaptureError(NativeWindowCaptureError::Kind::WindowChanged);
    const Rect& b = *pin->capturedBounds;
    double longest = std::max(b.w(), b.h());
    double scale = longest >= 1 ? std::min(1280.0 / longest, 1.0) : 1.0;
    platform::desktop::Image image;
    try {
        image = desktop_.capture->capture_window(windowID, scale);
    } catch (const platform::desktop::CaptureError& e) {
        if (e.kind() == platform::desktop::CaptureError::Kind::WindowUnavailable)
            throw NativeWindowCaptureError(NativeWindowCaptureError::Kind::WindowUnavailable);
        if (e.kind() == platform::desktop::CaptureError::Kind::WindowChanged)
            throw NativeWindowCaptureError(NativeWindowCaptureError::Kind::WindowChanged);
        throw;
    }
    co_await runtime::checkCancellation();
    if (desktop_.windows->screen_locked()) throw ControlError("This system locked during capture.");
    if (!identity_.validateWindowMutationIdentity(*pin, *pin->capturedBounds))
        throw NativeWindowCaptureError(NativeWindowCaptureError::Kind::WindowChanged);
    NativeWindowImage out;
    out.image = std::move(image);
    out.window = NativeWindowObservation{static_cast<std::int64_t>(windowID), b, live->title.value_or("")};
    out.identity = *pin;
    co_return out;
}

std::optional<Rect> entryBounds(const nlohmann::json& entry) {
    auto b = entry.find("bounds");
    if (b == entry.end() || !b->is_object()) return std::nullopt;
    auto num = [&](const char* key) -> std::optional<double> {
        auto it = b->find(key);
        if (it == b->end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    auto x = num("X"), y = num("Y"), w = num("Width"), h = num("Height");
    if (!x || !y || !w || !h) return std::nullopt;
    return Rect{*x, *y, *w, *h};
}

namespace NativeCaptureWindowSelection {

std::optional<std::int64_t> fallback(const std::vector<nlohmann::json>& windows) {
    const nlohmann::json* best = nullptr;
    double bestArea = -1;
    for (const auto& w : windows) {
        auto layer = w.find("layer");
        if (layer != w.end() && layer->is_number_integer() && layer->get<long long>() != 0) continue;
        bool onScreen = w.value("onScreen", false);
        auto title = w.find("title");
        bool titled = title != w.end() && title->is_string() && !title->get<std::string>().empty();
        if (!onScreen && !titled) continue;
        double width = 0, height = 0;
        if (auto b = w.find("bounds"); b != w.end() && b->is_object()) {
            if (auto it = b->find("Width"); it != b->end() && it->is_number()) width = it->get<double>();
            if (auto it = b->find("Height"); it != b->end() && it->is_number()) height = it->get<double>();
        }
        double area = width * height;
        if (area > bestArea) {
            bestArea = area;
            best = &w;
        }
    }
    if (!best) return std::nullopt;
    auto id = best->find("id");
    if (id == best->end() || !id->is_number_integer()) return std::nullopt;
    return id->get<std::int64_t>();
}

std::optional<std::int64_t> modal(const std::vector<std::int64_t>& windows, std::optional<std::int64_t> retaining,
                                  const std::function<bool(std::int64_t)>& offDisplay) {
    bool retainedOff = retaining && offDisplay(*retaining);
    std::optional<std::int64_t> remembered;
    for (auto w : windows) {
        if (retaining && w == *retaining && retainedOff) return w;
        if (offDisplay(w)) continue;
        if (!retainedOff) return w;
        if (!remembered) remembered = w;
    }
    return remembered;
}

}  // namespace NativeCaptureWindowSelection

namespace NativeWindowContinuity {

std::optional<std::int64_t> keep(std::optional<std::int64_t> previous, std::optional<std::int64_t> retried,
                                 const std::vector<nlohmann::json>& owned, const std::set<std::int64_t>& accessible,
                                 const std::set<std::int64_t>& standard) {
    auto live = [&](std::int64_t id) {
        for (const auto& w : owned) {
            auto it = w.find("id");
            if (it == w.end() || !it->is_number_integer() || it->get<std::int64_t>() != id) continue;
            if (!accessible.empty()) return accessible.count(id) > 0;
            return w.value("onScreen", false);
        }
        return false;
    };
    if (previous && live(*previous)) return previous;
    if (retried && live(*retried) && standard.count(*retried)) return retried;
    return std::nullopt;
}

}  // namespace NativeWindowContinuity

namespace NativeDisplayPresence {

Lookup defaultLookup(platform::desktop::WindowServer& windows) {
    return [&windows](const Rect& r) -> std::optional<int> {
        auto displays = windows.displays();
        if (!displays || displays->empty()) return std::nullopt;
        int n = 0;
        for (const auto& d : *displays)
            if (d.intersects(r) && n < 16) ++n;
        return n;
    };
}

bool offEveryDisplay(const nlohmann::json& entry, const Lookup& lookup) {
    auto b = entryBounds(entry);
    if (!b || !(b->width > 0) || !(b->height > 0)) return false;
    auto n = lookup(*b);
    return n && *n == 0;
}

std::string appMessage(const std::optional<std::string>& app) {
    return app.value_or("This app") +
           " has no window on a connected display, so none can be captured. The window manager can leave windows there when a "
           "display is unplugged. Ask the user to reconnect that display or move a window onto a screen.";
}

std::string windowMessage(const std::optional<std::string>& app, const std::string& title) {
    std::string s = "The ";
    s += app ? *app + " window" : std::string("window");
    if (!title.empty()) s += " \"" + title + "\"";
    s += " is outside every connected display, so it cannot be captured. The window manager can leave a window there when a "
         "display is unplugged. Observe an on-screen window instead (list_windows, then observe with windowId), or "
         "ask the user to move this one onto a screen.";
    return s;
}

}  // namespace NativeDisplayPresence

}  // namespace rodarira
