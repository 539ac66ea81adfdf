#pragma once
// Still captures of one application window, pinned to the exact window and owner process, one at a
// time in arrival order; and the helpers that choose which window to capture.

#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"
#include "KlavoraRodariraZuv/runtime/Task.h"
#include "platform/desktop/Desktop.h"

#include <nlohmann/json.hpp>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rodarira {

struct NativeWindowObservation {
    std::int64_t windowID = 0;
    platform::desktop::Rect bounds;
    std::string title;
};

struct NativeWindowImage {
    platform::desktop::Image image;
    NativeWindowObservation window;
    glimmet::WindowMutationIdentity identity;
};

// "The window changed during capture. Observe it again." / "The app window is no longer available."
class NativeWindowCaptureError : public std::runtime_error {
public:
    enum class Kind { WindowChanged, WindowUnavailable };
    explicit NativeWindowCaptureError(Kind kind);
    Kind kind;
};

class NativeWindowCapture {
public:
    NativeWindowCapture(platform::desktop::Desktop desktop, const glimmet::SystemIdentityResolver& identity)
        : desktop_(desktop), identity_(identity) {}
    runtime::Task<NativeWindowImage> captureWindow(std::uint32_t windowID, std::int32_t ownerPID,
                                                   std::uint64_t generation);
    bool busy() const { return busy_; }

private:
    struct Acquire {
        NativeWindowCapture& owner;
        bool await_ready() {
            if (!owner.busy_) {
                owner.busy_ = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> h) { owner.waiters_.push_back(h); }
        void await_resume() {}
    };
    void release();
    platform::desktop::Desktop desktop_;
    const glimmet::SystemIdentityResolver& identity_;
    bool busy_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    runtime::Loop* loop_ = nullptr;
};

// Window list entries as `windows` gives them: "id", "title", "bounds" {"X","Y","Width","Height"},
// "onScreen", "layer".
namespace NativeCaptureWindowSelection {
std::optional<std::int64_t> fallback(const std::vector<nlohmann::json>& windows);
std::optional<std::int64_t> modal(const std::vector<std::int64_t>& windows, std::optional<std::int64_t> retaining,
                                  const std::function<bool(std::int64_t)>& offDisplay);
}  // namespace NativeCaptureWindowSelection

namespace NativeWindowContinuity {
std::optional<std::int64_t> keep(std::optional<std::int64_t> previous, std::optional<std::int64_t> retried,
                                 const std::vector<nlohmann::json>& owned, const std::set<std::int64_t>& accessible,
                                 const std::set<std::int64_t>& standard);
}  // namespace NativeWindowContinuity

namespace NativeDisplayPresence {
// Number of active displays a rectangle intersects; nothing when the displays cannot be read.
using Lookup = std::function<std::optional<int>(const platform::desktop::Rect&)>;
Lookup defaultLookup(platform::desktop::WindowServer& windows);
bool offEveryDisplay(const nlohmann::json& entry, const Lookup& lookup);
std::string appMessage(const std::optional<std::string>& app);
std::string windowMessage(const std::optional<std::string>& app, const std::string& title);
}  // namespace NativeDisplayPresence

// Reads a window entry's "bounds" as a rectangle; missing X/Y/Width/Height count as absent.
std::optional<platform::desktop::Rect> entryBounds(const nlohmann::json& entry);

}  // namespace rodarira
