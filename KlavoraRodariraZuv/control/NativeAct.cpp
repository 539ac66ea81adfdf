// Foreground control, the act operation with its checks, preparation and ending, and batches.

#include "KlavoraRodariraZuv/control/NativeController.h"
#include "platform/desktop/Text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rodarira {

namespace pd = platform::desktop;
using pd::Point;
using pd::Rect;

Validate NativeController::actGuard(const std::string& targetID, bool ownsForeground, std::int64_t foregroundGeneration,
                                    glimmet::WindowMutationIdentity identity, Rect bounds) {
    std::weak_ptr<bool> alive = alive_;
    return [this, alive, targetID, ownsForeground, foregroundGeneration, identity, bounds] {
        auto a = alive.lock();
        if (!a || !*a) throw ControlError("The target app has closed. Open a new session.");
        env_.callerTrust->validate();
        liveTarget(targetID);
        if (ownsForeground) {
            auto* t = find(targetID);
            if (!foregroundTarget_ || *foregroundTarget_ != targetID || !t || t->foregroundGeneration != foregroundGeneration)
                throw ControlError("Foreground input was released. Observe before continuing in the background.");
        }
        if (!identity_.validateWindowMutationIdentity(identity, bounds))
            throw ControlError("The app window changed. Observe before acting.");
    };
}

// ---------------------------------------------------------------- foreground control

runtime::Task<Json> NativeController::foreground(const Json& args) {
    if (screenLocked()) throw ControlError("Unlock this system before foreground control.");
    auto targetID = required(args, "targetId");
    pointers_->clear(targetID);
    liveTarget(targetID);
    // Bringing a window to the front changes the whole desktop: it waits for every other operation.
    auto lanes = co_await takeLanes(glimmet::DesktopOperationScope::global(), glimmet::DesktopOperationAccess::Write);
    auto target = liveTarget(targetID);
    auto claim = target.foregroundGeneration;
    co_await observe(targetID, ObserveRequest{});
    target = liveTarget(targetID);
    if (target.foregroundGeneration != claim) throw ControlError("Foreground access was released.");
    auto owner = argString(args, "ownerToken");
    if (!owner || *owner != target.ownerToken) throw ControlError("Foreground access is not owned by this task.");
    if (foregroundTarget_) {
        auto holder = targets_.find(*foregroundTarget_);
        if (holder != targets_.end() && holder->second.ownerToken != target.ownerToken)
            throw ControlError("Another task owns foreground input.");
    }
    if (!foregroundFD_) {
        auto path = env_.lockFolder + "/foreground";
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw ControlError("Could not reserve foreground input.");
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw ControlError("Another Klavora instance owns foreground input.");
        }
        foregroundFD_ = fd;
    }
    {
        auto* t = find(targetID);
        if (!(foregroundTarget_ && *foregroundTarget_ == targetID)) {
            auto now = loop_.clock().uptimeSeconds();
            t->foregroundClaimStartedAt = std::isfinite(now) && now > 0 ? std::optional(now) : std::nullopt;
        }
        foregroundTarget_ = targetID;
        t->yieldedToUser = false;
        watchInput();
    }
    std::exception_ptr failure;
    std::optional<Json> observation;
    try {
        if (!inputMonitor_) throw ControlError("Foreground input monitoring is unavailable. Use the app manually.");
        auto app = env_.desktop.accessibility->application(target.app.pid);
        if (!app || !app->set_frontmost()) env_.desktop.windows->activate(target.app.pid, target.windowID);
        if (auto* t = find(targetID); t && t->accessibility && t->accessibility->window)
            t->accessibility->window->perform("AXRaise");
        co_await runtime::sleepMs(200);
        co_await runtime::checkCancellation();
        auto* t = find(targetID);
        if (!t || t->foregroundGeneration != claim) throw ControlError("Foreground access was released.");
        auto front = env_.desktop.windows->frontmost_pid();
        if (!front || *front != target.app.pid) throw ControlError("This system did not grant foreground access to the app.");
        observation = co_await observe(targetID, ObserveRequest{});
        co_await runtime::checkCancellation();
        t = find(targetID);
        if (!foregroundTarget_ || *foregroundTarget_ != targetID || !t || t->foregroundGeneration != claim)
            throw ControlError("Foreground access was released.");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto* t = find(targetID);
        if (foregroundTarget_ && *foregroundTarget_ == targetID && t && t->foregroundGeneration == claim)
            releaseForeground(targetID);
        std::rethrow_exception(failure);
    }
    co_return *observation;
}

Json NativeController::releaseForegroundOperation(const Json& args) {
    auto targetID = required(args, "targetId");
    auto target = liveTarget(targetID);
    auto owner = argString(args, "ownerToken");
    if (!owner || *owner != target.ownerToken) throw ControlError("Foreground access is not owned by this task.");
    releaseForeground(targetID);
    return Json{{"targetId", targetID}, {"inputMode", "background"}, {"foregroundReleased", true}};
}

// ---------------------------------------------------------------- act

namespace {

bool isNumber(const Json& args, const char* key) {
    auto it = args.find(key);
    return it != args.end() && it->is_number();
}

std::optional<std::vector<std::pair<double, double>>> pointList(const Json& args) {
    auto it = args.find("points");
    if (it == args.end() || !it->is_array()) return std::nullopt;
    std::vector<std::pair<double, double>> out;
    for (const auto& p : *it) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
        out.emplace_back(p[0].get<double>(), p[1].get<double>());
    }
    return out;
}

// Screenshot pixels to screen points, as the act uses them.
Point mapPoint(double x, double y, const std::optional<pd::Size>& imageSize, const Rect& bounds) {
    if (!imageSize) throw ControlError("Observe a screenshot before using coordinates.");
    return NativeAppInput::point(x, y, *imageSize, bounds);
}

}  // namespace

runtime::Task<Json> NativeController::act(const Json& args) {
    if (screenLocked()) throw ControlError("Unlock this system before controlling an app.");
    auto targetID = required(args, "targetId");
    auto target = liveTarget(targetID);
    if (target.yieldedToUser && env_.desktop.windows->frontmost_pid() == std::optional(target.app.pid))
        throw ControlError(
            "You are using this app. Continue background work elsewhere, or observe again after you switch away.");
    if (!target.observation) throw ControlError("This observation is stale. Observe the app before acting.");
    auto snapshotId = required(args, "snapshotId");
    if (!target.snapshotId || *target.snapshotId != snapshotId)
        throw ControlError("This observation is stale. Observe the app before acting.");
    auto action = required(args, "action");
    std::set<std::int64_t> windowIDsBefore;
    for (const auto& w : windows(targetID))
        if (w.contains("id") && w["id"].is_number_integer()) windowIDsBefore.insert(w["id"].get<std::int64_t>());
    if (!target.windowIdentity) throw ControlError("Observe an exact app window before acting.");
    const Rect bounds = target.observation->bounds;
    const auto priorCapture = *target.observation;
    bool ownsForeground = foregroundTarget_ && *foregroundTarget_ == targetID;
    auto validate = actGuard(targetID, ownsForeground, target.foregroundGeneration, *target.windowIdentity, bounds);
    validate();

    // Input claim.
    {
        auto* t = find(targetID);
        if (t->yieldedToUser || !t->inputEngaged) {
            auto now = loop_.clock().uptimeSeconds();
            t->inputClaimStartedAt = std::isfinite(now) && now > 0 ? std::optional(now) : std::nullopt;
        }
        t->inputEngaged = true;
        t->yieldedToUser = false;
        watchInput();
        if (!inputMonitor_) throw ControlError("Input monitoring is unavailable. Use the app manually.");
    }
    std::vector<std::string> modifiers;
    if (auto m = args.find("modifiers"); m != args.end() && m->is_array()) {
        bool strings = std::all_of(m->begin(), m->end(), [](const Json& v) { return v.is_string(); });
        if (strings)
            for (const auto& v : *m) modifiers.push_back(v.get<std::string>());
    }
    auto elementID = argString(args, "element");
    pd::ElementPtr element;
    auto snapshot = target.accessibility;
    if (elementID) {
        if (!snapshot) throw ControlError("Use screenshot coordinates for a visual-only observation.");
        element = snapshot->element(*elementID, bounds);
    }
    std::optional<Point> point;
    if ((action == "click" || action == "hover" || action == "scroll") && isNumber(args, "x") && isNumber(args, "y")) {
        try {
            point = mapPoint(args["x"].get<double>(), args["y"].get<double>(), target.imageSize, bounds);
        } catch (const ControlError&) {
        }
    } else if (auto pts = pointList(args); action == "drag" && pts && !pts->empty()) {
        try {
            point = mapPoint(pts->front().first, pts->front().second, target.imageSize, bounds);
        } catch (const ControlError&) {
        }
    } else if (element) {
        if (auto f = NativeAccessibilitySnapshot::bounds(*element)) point = f->center();
    }
    auto hosted = target.hostedWindow;
    if (hosted && point && !hosted->interactionBounds.contains(*point)) hosted.reset();
    auto route = input_->makeRoute(target.app.pid, target.windowIdentity->windowID, bounds, ownsForeground, hosted,
                                   loop_.clock().monotonicNs());
    if (!ownsForeground && target.webContentInput && !hosted) {
        auto key = std::to_string(route.windowID) + ":" + std::to_string(route.inputPID()) + ":" +
                   std::to_string(route.inputWindowID());
        auto* t = find(targetID);
        if (!(t->backgroundInput && t->backgroundRoute && *t->backgroundRoute == key)) {
            releaseBackground(targetID);
            auto backgroundGuard = actGuard(targetID, false, target.foregroundGeneration, *target.windowIdentity, bounds);
            auto lease = co_await input_->beginBackground(route, backgroundGuard);
            try {
                backgroundGuard();
                co_await runtime::checkCancellation();
            } catch (...) {
                if (lease) lease->release();
                throw;
            }
            if (auto* still = find(targetID)) {
                still->backgroundInput = lease;
                still->backgroundRoute = key;
            } else if (lease) {
                lease->release();
            }
        }
    } else {
        releaseBackground(targetID);
    }
    if (auto* t = find(targetID)) {
        t->observation.reset();
        t->accessibility.reset();
    }

    std::shared_ptr<NativeAppInput::BackgroundLease> hostedLease;
    struct HostedRelease {
        std::shared_ptr<NativeAppInput::BackgroundLease>& lease;
        ~HostedRelease() {
            if (lease) lease->release();
        }
    } hostedRelease{hostedLease};
    auto activateHosted = [&]() -> runtime::Task<> {
        if (route.hosted && !hostedLease) hostedLease = co_await input_->beginBackground(route, validate);
    };

    bool visual = false;
    std::optional<std::string> actionError;
    auto text = argString(args, "text");
    if (action == "click") {
        auto button = argString(args, "button").value_or("left");
        auto count = argInt(args, "clickCount").value_or(1);
        if ((button != "left" && button != "right" && button != "middle") || count < 1 || count > 3)
            throw ControlError("Unsupported click variant.");
        if (element) {
            if (args.contains("x") || args.contains("y"))
                throw ControlError("Choose an element or screenshot coordinates, not both.");
            co_await activateHosted();
            bool pressed = false;
            if (count == 1 && button == "left" && modifiers.empty() && elementID && snapshot) {
                pressed = snapshot->press(*elementID, bounds);
                if (pressed)
                    if (auto f = NativeAccessibilitySnapshot::bounds(*element)) recordPointer(route, f->center(), "click");
            }
            if (!pressed) {
                auto f = NativeAccessibilitySnapshot::bounds(*element);
                if (!f) throw ControlError("This control has no position. Use a screenshot.");
                if (!bounds.contains(f->center())) throw ControlError("Scroll the control into view before clicking it.");
                co_await input_->click(f->center(), route, button, static_cast<int>(count), modifiers, validate);
            }
        } else {
            const char* outside = "Use a point inside the latest screenshot.";
            if (!isNumber(args, "x") || !isNumber(args, "y") || !target.imageSize) throw ControlError(outside);
            auto p = NativeAppInput::point(args["x"].get<double>(), args["y"].get<double>(), *target.imageSize, bounds);
            co_await input_->click(p, route, button, static_cast<int>(count), modifiers, validate);
        }
    } else if (action == "type" || action == "set_value") {
        if (!element) throw ControlError("Typing needs a target field.");
        if (!text) throw ControlError("Provide text, including an empty string to clear the field.");
        if (pd::grapheme_count(*text) > 8000) throw ControlError("Text is too long.");
        bool replace = argBool(args, "replace").value_or(true);
        if (action == "type") {
            bool confirmed = co_await input_->typeField(element, *text, replace, route, validate);
            if (!confirmed) visual = true;
        } else {
            co_await activateHosted();
            NativeAccessibilitySnapshot::setText(*element, *text, replace);
        }
    } else if (action == "focus") {
        if (!ownsForeground)
            throw ControlError(
                "Focus may activate an app. Use background value setting, or enable foreground control explicitly.");
        if (!elementID || !snapshot) throw ControlError("Focus needs an observed control.");
        snapshot->focus(*elementID, bounds);
    } else if (action == "press_key") {
        auto key = required(args, "key");
        co_await input_->key(key, route, validate);
    } else if (action == "type_text") {
        auto t = required(args, "text");
        co_await input_->typeText(t, route, validate);
    } else if (action == "paste") {
        auto t = required(args, "text");
        auto format = argString(args, "format").value_or("text");
        co_await clipboard_->paste(t, format, route, validate);
    } else if (action == "paste_payload") {
        co_await pastePayload(args, route, validate);
    } else if (action == "select_text") {
        if (!element) throw ControlError("Select text needs an editable element.");
        co_await activateHosted();
        auto t = required(args, "text");
        NativeAccessibilitySnapshot::selectText(*element, t, argString(args, "prefix"), argString(args, "suffix"),
                                                argString(args, "selection").value_or("text"));
    } else if (action == "secondary") {
        if (!elementID || !snapshot) throw ControlError("Choose an observed element and action.");
        auto name = required(args, "secondaryAction");
        if (!ownsForeground && name == "AXRaise")
            throw ControlError("Raising an app requires foreground control. Continue in the background.");
        co_await activateHosted();
        try {
            snapshot->secondary(*elementID, name, bounds);
        } catch (const NativeActionResponseError& e) {
            actionError = e.what();
        }
    } else if (action == "hover") {
        if (!isNumber(args, "x") || !isNumber(args, "y")) throw ControlError("Hover needs screenshot coordinates.");
        auto p = mapPoint(args["x"].get<double>(), args["y"].get<double>(), target.imageSize, bounds);
        co_await input_->hover(p, route, modifiers, validate);
    } else if (action == "drag") {
        auto pts = pointList(args);
        if (!pts) throw ControlError("Drag needs a list of screenshot [x,y] points.");
        std::vector<Point> screen;
        for (const auto& [x, y] : *pts) screen.push_back(mapPoint(x, y, target.imageSize, bounds));
        auto duration = argInt(args, "durationMs").value_or(600);
        auto button = argString(args, "button").value_or("left");
        co_await input_->drag(screen, static_cast<int>(std::clamp<std::int64_t>(duration, INT32_MIN, INT32_MAX)), route,
                              modifiers, button, validate);
    } else if (action == "scroll") {
        auto direction = required(args, "direction");
        struct Dir {
            const char* ax;
            int sx, sy;
        };
        static const std::map<std::string, Dir> table = {{"up", {"AXScrollUp", 0, 1}},
                                                         {"down", {"AXScrollDown", 0, -1}},
                                                         {"left", {"AXScrollLeft", 1, 0}},
                                                         {"right", {"AXScrollRight", -1, 0}}};
        auto dir = table.find(direction);
        if (dir == table.end()) throw ControlError("Choose up, down, left or right.");
        auto amount = std::clamp<std::int64_t>(argInt(args, "amount").value_or(1), 1, 5);
        auto acts = element ? NativeAccessibilitySnapshot::actions(*element) : std::vector<std::string>{};
        if (element && std::find(acts.begin(), acts.end(), dir->second.ax) != acts.end()) {
            for (std::int64_t i = 0; i < amount; ++i) {
                co_await runtime::checkCancellation();
                validate();
                NativeAccessibilitySnapshot::perform(*element, dir->second.ax);
                co_await runtime::yieldNow();
            }
        } else {
            Point p;
            if (isNumber(args, "x") && isNumber(args, "y")) {
                p = mapPoint(args["x"].get<double>(), args["y"].get<double>(), target.imageSize, bounds);
            } else if (element && NativeAccessibilitySnapshot::bounds(*element)) {
                p = NativeAccessibilitySnapshot::bounds(*element)->center();
            } else {
                throw ControlError("Scroll needs a visible element or screenshot coordinates.");
            }
            if (!bounds.contains(p)) throw ControlError("Scroll target is outside this window.");
            std::int64_t pixels;
            if (auto given = argInt(args, "pixels"))
                pixels = *given;
            else
                pixels = static_cast<std::int64_t>(0.7 * bounds.h()) * amount;
            pixels = std::clamp<std::int64_t>(pixels, 1, 5000);
            co_await input_->scroll(p, dir->second.sx * pixels, dir->second.sy * pixels, route, validate);
        }
    } else {
        throw ControlError("Unsupported action.");
    }

    // Common ending.
    co_await runtime::checkCancellation();
    co_await runtime::sleepMs(120);
    bool visualAction = (!elementID && args.contains("x")) || action == "drag" || visual;
    ObserveRequest follow;
    follow.screenshot = visualAction || argBool(args, "screenshot") == std::optional(true);
    follow.previousCapture = priorCapture;
    follow.windowIDsBefore = windowIDsBefore;
    std::optional<Json> observation;
    std::optional<std::string> observationError;
    try {
        observation = co_await observe(targetID, follow);
    } catch (const runtime::CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        observationError = e.what();
    }
    if (observationError) {
        auto ctx = co_await runtime::currentContext();
        if (ctx->cancelled()) throw runtime::CancellationError();
        co_return Json{{"targetId", targetID},
                       {"app", target.app.name.value_or("App")},
                       {"actionDispatched", true},
                       {"observationError", *observationError}};
    }
    (*observation)["actionDispatched"] = !actionError;
    if (actionError) (*observation)["actionError"] = *actionError;
    (*observation)["visualAction"] = visualAction;
    co_return *observation;
}

// ---------------------------------------------------------------- batch

runtime::Task<Json> NativeController::batch(const Json& args) {
    auto targetID = required(args, "targetId");
    auto current = required(args, "snapshotId");
    auto steps = args.find("steps");
    if (steps == args.end() || !steps->is_array() || steps->empty() || steps->size() > 12 ||
        !std::all_of(steps->begin(), steps->end(), [](const Json& s) { return s.is_object(); }))
        throw ControlError("A batch needs 1–12 actions.");
    Json result;
    const auto n = steps->size();
    for (std::size_t i = 0; i < n; ++i) {
        Json step = (*steps)[i];
        step["targetId"] = targetID;
        step["snapshotId"] = current;
        if (i + 1 < n) {
            const auto& next = (*steps)[i + 1];
            if (next.contains("x") || next.contains("points")) step["screenshot"] = true;
        } else if (argBool(args, "screenshot") == std::optional(true)) {
            step["screenshot"] = true;
        }
        co_await runtime::checkCancellation();
        std::optional<std::string> failure;
        try {
            result = co_await perform("act", step);
        } catch (const runtime::CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (failure) {
            auto ctx = co_await runtime::currentContext();
            if (ctx->cancelled()) throw runtime::CancellationError();
            co_return Json{{"targetId", targetID},
                           {"completedSteps", i},
                           {"actionDispatched", i > 0},
                           {"observationError", "Batch stopped at step " + std::to_string(i + 1) + ": " + *failure}};
        }
        result["attemptedSteps"] = i + 1;
        result["completedSteps"] = result.contains("actionError") ? i : i + 1;
        auto sid = result.find("snapshotId");
        if (sid == result.end() || !sid->is_string() || result.contains("observationError") ||
            result.contains("actionError"))
            co_return result;
        auto changed = result.find("windowChanged");
        if (changed != result.end() && changed->is_boolean() && changed->get<bool>() && i + 1 < n) {
            result["batchPaused"] = true;
            co_return result;
        }
        current = sid->get<std::string>();
    }
    co_return result;
}

}  // namespace rodarira
