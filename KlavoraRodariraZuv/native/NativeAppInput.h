#pragma once
// The input layer: every click, hover, drag, scroll, key press and typed text the helper performs
// on another application. A route says how events reach the target (foreground: into the session
// like real input; background: addressed to the target's window); every event is stamped with the
// process's marker, re-checked against the target's process and window, and reported to the
// recorder and the agent pointer.

#include "KlavoraRodariraZuv/native/NativeBackgroundWindow.h"
#include "KlavoraRodariraZuv/native/NativeHostedWindow.h"
#include "KlavoraRodariraZuv/runtime/Task.h"
#include "platform/desktop/Desktop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rodarira {

using Validate = std::function<void()>;

class NativeAppInput {
public:
    struct Route {
        std::int32_t pid = 0;
        std::int64_t windowID = 0;
        platform::desktop::Rect bounds;
        std::optional<std::uint64_t> generation;
        bool foreground = false;
        std::int64_t gestureID = 0;
        std::shared_ptr<NativeHostedWindow> hosted;

        std::int32_t inputPID() const { return hosted ? hosted->pid : pid; }
        std::int64_t inputWindowID() const { return hosted ? hosted->windowID : windowID; }
    };

    class BackgroundLease {
    public:
        std::shared_ptr<NativeBackgroundWindow::Lease> parent;
        std::shared_ptr<NativeBackgroundWindow::Lease> input;
        void release() {
            if (input) input->release();
            if (parent) parent->release();
        }
        bool needsPrimer() const { return (input && input->needsPrimer) || (parent && parent->needsPrimer); }
    };

    NativeAppInput(platform::desktop::Desktop desktop, const glimmet::SystemIdentityResolver& identity,
                   const NativeHostedWindow::Context& hostedContext, NativeBackgroundWindow& background,
                   std::int64_t eventMarker);

    // A random number from 1 to INT64_MAX drawn once per process.
    static std::int64_t drawEventMarker();
    std::int64_t eventMarker() const { return marker_; }

    // Called after a background pointer event with feedback was delivered (route, location, kind).
    std::function<void(const Route&, platform::desktop::Point, const std::string&)> pointerPosted;
    // Called after any event with feedback was delivered; installed by a running recording.
    std::function<void(const Route&)> recordedInput;

    Route makeRoute(std::int32_t pid, std::int64_t windowID, const platform::desktop::Rect& bounds, bool foreground,
                    std::shared_ptr<NativeHostedWindow> hosted, std::int64_t uptimeNs) const;

    runtime::Task<std::shared_ptr<BackgroundLease>> beginBackground(const Route& route, Validate validate);

    static std::uint64_t modifierFlags(const std::vector<std::string>& names);
    static const std::map<std::string, std::uint16_t>& keys();
    static platform::desktop::Point point(double x, double y, platform::desktop::Size imageSize,
                                          const platform::desktop::Rect& windowBounds);

    // Gestures.
    runtime::Task<> click(platform::desktop::Point point, const Route& route, const std::string& button, int count,
                          const std::vector<std::string>& modifiers, Validate validate);
    runtime::Task<> hover(platform::desktop::Point point, const Route& route, const std::vector<std::string>& modifiers,
                          Validate validate);
    runtime::Task<> drag(const std::vector<platform::desktop::Point>& points, int durationMs, const Route& route,
                         const std::vector<std::string>& modifiers, const std::string& button, Validate validate);
    runtime::Task<> scroll(platform::desktop::Point point, long long dx, long long dy, const Route& route,
                           Validate validate);

    // Keys and text.
    runtime::Task<> key(const std::string& combination, const Route& route, Validate validate);
    runtime::Task<> typeText(const std::string& text, const Route& route, Validate validate);
    struct TextKey {
        std::uint16_t code;
        bool shift;
    };
    static std::optional<TextKey> textKey(const std::string& character);
    // Types into an accessibility text field; answers whether the field then holds the expected text.
    runtime::Task<bool> typeField(platform::desktop::ElementPtr field, const std::string& text, bool replace,
                                  const Route& route, Validate validate);

private:
    void deliverPointer(const platform::desktop::PointerEvent& event, const Route& route, bool releasing,
                        bool feedback);
    void deliverKey(const platform::desktop::KeyEvent& event, const Route& route, bool releasing, bool feedback);
    void backgroundIdentity(const Route& route);
    runtime::Task<> postPointer(const platform::desktop::PointerEvent& event, const Route& route, bool feedback,
                                const Validate& validate);
    void post(const platform::desktop::KeyEvent& event, const Route& route, bool release);
    void postPointerRelease(const platform::desktop::PointerEvent& event, const Route& route);
    void foregroundChecks(const Route& route);
    void requireAccess();
    platform::desktop::EventTarget target(const Route& route) const;

    platform::desktop::Desktop desktop_;
    const glimmet::SystemIdentityResolver& identity_;
    const NativeHostedWindow::Context& hosted_;
    NativeBackgroundWindow& background_;
    std::int64_t marker_;
};

}  // namespace rodarira
