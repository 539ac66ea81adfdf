// Window observation and selection, live preview and frames, view focusing and waiting for text.

#include "KlavoraRodariraZuv/control/NativeController.h"
#include "KlavoraRodariraZuv/native/Base64.h"
#include "KlavoraRodariraZuv/native/NativeForegroundGuard.h"
#include "platform/desktop/Jpeg.h"
#include "platform/desktop/Text.h"

#include <algorithm>
#include <cmath>

namespace rodarira {

namespace pd = platform::desktop;
using pd::Rect;

namespace {

double msSince(std::int64_t fromNs, std::int64_t toNs) { return static_cast<double>(toNs - fromNs) / 1'000'000.0; }

Json boundsJson(const Rect& b) { return {{"x", b.x}, {"y", b.y}, {"width", b.width}, {"height", b.height}}; }

std::vector<Json> asEntries(const Json& list) {
    std::vector<Json> out;
    for (const auto& e : list) out.push_back(e);
    return out;
}

std::optional<std::int64_t> entryID(const Json& entry) {
    auto it = entry.find("id");
    if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

}  // namespace

Json NativeController::frame(const pd::Image& image) const {
    if (image.width <= 0 || image.height <= 0) throw ControlError("Unable to encode the app image.");
    auto jpeg = pd::encode_jpeg(image, 0.72);
    if (!jpeg) throw ControlError("Unable to encode the app image.");
    return Json{{"image", base64Encode(*jpeg)},
                {"mimeType", "image/jpeg"},
                {"width", image.width},
                {"height", image.height},
                {"capturedAt", loop_.clock().wallMs()}};
}

NativeAccessibilitySnapshot::Context NativeController::snapshotContext(std::shared_ptr<runtime::TaskContext> task) {
    NativeAccessibilitySnapshot::Context c;
    c.accessibility = env_.desktop.accessibility;
    c.clock = &loop_.clock();
    c.cancelled = [task] { return task && task->cancelled(); };
    c.hosted = &hostedContext_;
    return c;
}

void NativeController::refreshBackgroundContext(const std::string& targetID, std::int64_t windowID,
                                                const std::shared_ptr<NativeAccessibilitySnapshot>& accessibility) {
    std::optional<bool> web;
    if (accessibility) {
        if (accessibility->hostedWindow) {
            web = false;
        } else {
            web = std::any_of(accessibility->rows.begin(), accessibility->rows.end(),
                              [](const Json& r) { return r.value("role", "") == "webarea"; });
        }
    }
    refreshBackgroundContext(targetID, windowID, web);
}

void NativeController::refreshBackgroundContext(const std::string& targetID, std::int64_t windowID,
                                                std::optional<bool> webContent) {
    auto* t = find(targetID);
    if (!t) return;
    if (t->backgroundRoute) {
        auto expected = std::to_string(windowID) + ":" + std::to_string(t->app.pid) + ":" + std::to_string(windowID);
        if (expected != *t->backgroundRoute) {
            releaseBackground(targetID);
            t->webContentInput = false;
        }
    }
    if (webContent) {
        t->webContentInput = *webContent;
        if (!*webContent) releaseBackground(targetID);
    }
}

std::optional<std::int64_t> NativeController::selectWindow(const std::string& targetID, const ObserveRequest& request) {
    auto target = liveTarget(targetID);
    std::optional<std::int64_t> selected = target.windowID;
    if (target.windowIdentity) {
        const auto& id = *target.windowIdentity;
        if (!id.capturedBounds || !identity_.validateWindowMutationIdentity(id, *id.capturedBounds)) selected.reset();
    }
    // Candidates: windows, their sheets, the focused and the main window.
    std::vector<pd::ElementPtr> candidates;
    auto app = env_.desktop.accessibility->application(target.app.pid);
    if (app) {
        app->set_timeout(0.15);
        auto wins = app->windows().value_or(std::vector<pd::ElementPtr>{});
        candidates = wins;
        for (auto& w : wins)
            if (auto sheets = w->sheets())
                for (auto& s : *sheets) candidates.push_back(s);
        if (auto f = app->focused_window()) candidates.push_back(f);
        if (auto m = app->main_window()) candidates.push_back(m);
    }
    auto owned = asEntries(windows(targetID));
    auto match = [&](pd::Element& element) -> std::optional<std::int64_t> {
        auto number = element.window_number();
        if (number && *number != 0) {
            for (const auto& w : owned)
                if (entryID(w) == *number) return *number;
            return std::nullopt;
        }
        auto b = NativeAccessibilitySnapshot::bounds(element);
        if (!b) return std::nullopt;
        std::vector<std::int64_t> near;
        for (const auto& w : owned) {
            auto wb = entryBounds(w);
            auto bounds = w.find("bounds");
            double x = INFINITY, y = INFINITY, width = 0, height = 0;
            if (bounds != w.end() && bounds->is_object()) {
                if (bounds->contains("X") && (*bounds)["X"].is_number()) x = (*bounds)["X"].get<double>();
                if (bounds->contains("Y") && (*bounds)["Y"].is_number()) y = (*bounds)["Y"].get<double>();
                if (bounds->contains("Width") && (*bounds)["Width"].is_number()) width = (*bounds)["Width"].get<double>();
                if (bounds->contains("Height") && (*bounds)["Height"].is_number())
                    height = (*bounds)["Height"].get<double>();
            }
            (void)wb;
            if (std::abs(x - b->x) < 3 && std::abs(y - b->y) < 3 && std::abs(width - b->width) < 3 &&
                std::abs(height - b->height) < 3)
                if (auto id = entryID(w)) near.push_back(*id);
        }
        if (near.size() == 1) return near[0];
        return std::nullopt;
    };
    auto lookup = NativeDisplayPresence::defaultLookup(*env_.desktop.windows);
    auto offDisplay = [&](std::int64_t id) {
        for (const auto& w : owned)
            if (entryID(w) == id) return NativeDisplayPresence::offEveryDisplay(w, lookup);
        return false;
    };
    std::set<std::int64_t> accessible;
    for (auto& c : candidates)
        if (auto m = match(*c)) accessible.insert(*m);
    if (selected && !accessible.empty() && !accessible.count(*selected)) {
        bool onScreen = false;
        for (const auto& w : owned)
            if (entryID(w) == *selected) onScreen = w.value("onScreen", false);
        if (!onScreen) selected.reset();
    }
    std::optional<std::int64_t> retained = target.windowID;
    if (request.windowIDsBefore) {
        for (const auto& w : owned) {
            auto id = entryID(w);
            if (!id || request.windowIDsBefore->count(*id) || !w.value("onScreen", false)) continue;
            auto layer = w.find("layer");
            bool layerOk = layer == w.end() || !layer->is_number_integer() || layer->get<long long>() == 0;
            if (layerOk || accessible.count(*id)) {
                selected = *id;
                retained = target.windowID && *target.windowID == *id ? target.windowID : std::nullopt;
                break;
            }
        }
    }
    std::vector<std::int64_t> modals;
    for (auto& c : candidates) {
        bool modal = c->modal() == std::optional(true) || c->subrole() == std::optional<std::string>("AXDialog");
        if (!modal) continue;
        if (auto m = match(*c)) modals.push_back(*m);
    }
    if (auto m = NativeCaptureWindowSelection::modal(modals, retained, offDisplay)) return m;
    if (selected) return selected;
    std::set<std::int64_t> standard;
    if (request.retriedWindow)
        for (auto& c : candidates)
            if (c->subrole() == std::optional<std::string>("AXStandardWindow"))
                if (auto m = match(*c)) standard.insert(*m);
    if (auto kept = NativeWindowContinuity::keep(target.windowID, request.retriedWindow, owned, accessible, standard))
        return kept;
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if ((*it)->minimized() == std::optional(true)) continue;
        auto m = match(**it);
        if (m && !offDisplay(*m)) return m;
    }
    return std::nullopt;
}

runtime::Task<Json> NativeController::observe(std::string targetID, ObserveRequest request) {
    if (screenLocked()) throw ControlError("Unlock this system before observing an app.");
    auto t0 = loop_.clock().monotonicNs();
    auto target = liveTarget(targetID);
    std::optional<std::int64_t> selected = request.preferCurrent ? target.windowID : selectWindow(targetID, request);
    auto previous = request.previousCapture ? request.previousCapture : target.observation;
    auto task = co_await runtime::currentContext();
    if (!request.visualOnly && !request.screenshot && previous && selected && previous->windowID == *selected &&
        target.windowIdentity && identity_.validateWindowMutationIdentity(*target.windowIdentity, previous->bounds)) {
        auto ta = loop_.clock().monotonicNs();
        std::shared_ptr<NativeAccessibilitySnapshot> snapshot;
        try {
            snapshot = std::make_shared<NativeAccessibilitySnapshot>(snapshotContext(task), target.app.pid, *selected,
                                                                     previous->bounds, target.includeMenuBar,
                                                                     target.menuTitle, target.hostedWindow);
        } catch (const std::exception&) {
            snapshot.reset();
        }
        if (snapshot && !snapshot->truncated && snapshot->hasContent() &&
            identity_.validateWindowMutationIdentity(*target.windowIdentity, previous->bounds)) {
            co_await runtime::checkCancellation();
            currentPreviewIdentity(targetID);
            auto* t = find(targetID);
            if (!t) throw ControlError("The target app has closed. Open a new session.");
            auto hostedBefore = t->hostedWindow;
            t->observation = *previous;
            auto snapshotId = "view_" + newUUID();
            t->snapshotId = snapshotId;
            t->accessibility = snapshot;
            refreshBackgroundContext(targetID, *selected, snapshot);
            t->hostedWindow = snapshot->hostedWindow;
            t->imageSize.reset();
            auto tb = loop_.clock().monotonicNs();
            bool hostedChanged = hostedBefore ? !(snapshot->hostedWindow && snapshot->hostedWindow->windowID ==
                                                                                 hostedBefore->windowID)
                                              : snapshot->hostedWindow != nullptr;
            std::string title = previous->title;
            if (snapshot->window)
                if (auto tt = snapshot->window->title()) title = *tt;
            Json rows = Json::array();
            for (const auto& r : snapshot->rows) rows.push_back(r);
            Json warnings = Json::array();
            if (snapshot->menuWarning) warnings.push_back(*snapshot->menuWarning);
            Json out = {{"captureOmitted", true},
                        {"targetId", targetID},
                        {"snapshotId", snapshotId},
                        {"app", t->app.name.value_or("App")},
                        {"bundleId", t->app.app_id ? *t->app.app_id : t->applicationID.value_or("")},
                        {"processId", t->app.pid},
                        {"window", title},
                        {"windowId", *selected},
                        {"windowBounds", boundsJson(previous->bounds)},
                        {"windowChanged", hostedChanged},
                        {"inputSurfaceChanged", hostedChanged},
                        {"inputMode", foregroundTarget_ == targetID ? "foreground" : "background"},
                        {"elements", rows},
                        {"accessibilityStatus", "complete"},
                        {"warnings", warnings},
                        {"performance",
                         {{"captureMs", 0}, {"imageEncodingMs", 0}, {"accessibilityMs", msSince(ta, tb)},
                          {"totalObservationMs", msSince(t0, tb)}}}};
            if (auto p = pointers_->value(targetID, *selected, previous->bounds)) out["pointer"] = p->json();
            co_return out;
        }
    }
    co_return co_await observeCapture(targetID, request, t0, selected, target.windowID, target.hostedWindow);
}

runtime::Task<Json> NativeController::observeCapture(std::string targetID, ObserveRequest request, std::int64_t t0,
                                                     std::optional<std::int64_t> selected,
                                                     std::optional<std::int64_t> windowAtStart,
                                                     std::shared_ptr<NativeHostedWindow> hostedAtStart) {
    const char* noWindow = "This app has no available window yet. Open its main window before continuing.";
    auto t1 = loop_.clock().monotonicNs();
    auto target = liveTarget(targetID);
    auto list = asEntries(windows(targetID));
    auto lookup = NativeDisplayPresence::defaultLookup(*env_.desktop.windows);
    std::int64_t windowID = 0;
    if (selected) {
        bool listed = std::any_of(list.begin(), list.end(), [&](const Json& w) { return entryID(w) == *selected; });
        if (!listed) throw ControlError(noWindow);
        windowID = *selected;
    } else {
        int sleeps = 0;
        while (!NativeCaptureWindowSelection::fallback(list) && sleeps < 40) {
            co_await runtime::sleepMs(50);
            ++sleeps;
            co_await runtime::checkCancellation();
            if (screenLocked()) throw ControlError("Unlock this system before observing an app.");
            list = asEntries(windows(targetID));
        }
        std::vector<Json> onDisplay;
        for (const auto& w : list)
            if (!NativeDisplayPresence::offEveryDisplay(w, lookup)) onDisplay.push_back(w);
        auto chosen = NativeCaptureWindowSelection::fallback(onDisplay);
        if (!chosen) {
            if (NativeCaptureWindowSelection::fallback(list)) throw ControlError(NativeDisplayPresence::appMessage(target.app.name));
            throw ControlError(noWindow);
        }
        windowID = *chosen;
    }

    std::optional<NativeWindowImage> captured;
    std::optional<NativeWindowCaptureError> failure;
    try {
        captured = co_await capture_->captureWindow(static_cast<std::uint32_t>(windowID), target.app.pid,
                                                    target.processGeneration);
    } catch (const NativeWindowCaptureError& e) {
        failure = e;
    }
    if (failure) {
        if (!request.preferCurrent && !request.retryingClosedWindow &&
            failure->kind == NativeWindowCaptureError::Kind::WindowUnavailable) {
            liveTarget(targetID);
            if (auto* t = find(targetID)) {
                t->windowID.reset();
                t->windowIdentity.reset();
                t->observation.reset();
                t->accessibility.reset();
                t->hostedWindow.reset();
                t->imageSize.reset();
            }
            co_await runtime::sleepMs(150);
            ObserveRequest retry;
            retry.visualOnly = request.visualOnly;
            retry.screenshot = request.screenshot;
            retry.retryingClosedWindow = true;
            retry.retriedWindow = windowID;
            auto record = co_await observe(targetID, retry);
            bool changed = false;
            if (windowAtStart) {
                auto id = record.find("windowId");
                changed = !(id != record.end() && id->is_number_integer() && id->get<std::int64_t>() == windowID);
            }
            record["windowChanged"] = changed;
            co_return record;
        }
        if (failure->kind == NativeWindowCaptureError::Kind::WindowChanged) {
            co_await runtime::checkCancellation();
            liveTarget(targetID);
            auto again = asEntries(windows(targetID));
            for (const auto& w : again)
                if (entryID(w) == windowID && NativeDisplayPresence::offEveryDisplay(w, lookup))
                    throw ControlError(NativeDisplayPresence::windowMessage(target.app.name, w.value("title", "")));
            co_await runtime::sleepMs(250);
            captured = co_await capture_->captureWindow(static_cast<std::uint32_t>(windowID), target.app.pid,
                                                        target.processGeneration);
        } else {
            throw *failure;
        }
    }
    co_await runtime::checkCancellation();
    target = liveTarget(targetID);
    if (screenLocked()) throw ControlError("This system locked during observation. Unlock it before continuing.");
    if (captured->identity.ownerProcessIdentifier != target.app.pid)
        throw ControlError("The captured window's identity could not be verified.");

    auto snapshotId = "view_" + newUUID();
    Json warnings = Json::array();
    auto t2 = loop_.clock().monotonicNs();
    std::shared_ptr<NativeAccessibilitySnapshot> snapshot;
    if (!request.visualOnly) {
        auto task = co_await runtime::currentContext();
        try {
            snapshot = std::make_shared<NativeAccessibilitySnapshot>(
                snapshotContext(task), target.app.pid, captured->window.windowID, captured->window.bounds,
                target.includeMenuBar, target.menuTitle, hostedAtStart);
        } catch (const std::exception& e) {
            warnings.push_back(e.what());
        }
    }
    auto* t = find(targetID);
    if (!t) throw ControlError("The target app has closed. Open a new session.");
    auto previousWindow = t->windowID;
    t->windowID = captured->window.windowID;
    t->windowIdentity = captured->identity;
    t->observation = captured->window;
    t->snapshotId = snapshotId;
    t->accessibility = snapshot;
    refreshBackgroundContext(targetID, captured->window.windowID, snapshot);
    if (snapshot) {
        t->hostedWindow = snapshot->hostedWindow;
    } else {
        if (!previousWindow || *previousWindow != captured->window.windowID) t->webContentInput = false;
        try {
            auto window = NativeAccessibilitySnapshot::resolveWindow(*env_.desktop.accessibility, target.app.pid,
                                                                     captured->window.windowID, captured->window.bounds);
            (void)window;
            t->hostedWindow = NativeHostedWindow::find(hostedContext_, target.app.pid, captured->window.windowID,
                                                       captured->window.bounds, hostedAtStart);
        } catch (const std::exception&) {
            t->hostedWindow.reset();
        }
    }
    auto t3 = loop_.clock().monotonicNs();
    Json out = frame(captured->image);
    auto t4 = loop_.clock().monotonicNs();
    t->imageSize = pd::Size{static_cast<double>(captured->image.width), static_cast<double>(captured->image.height)};

    bool inputSurfaceChanged = false, windowChanged = false;
    if (windowAtStart) {
        inputSurfaceChanged = hostedAtStart ? !(t->hostedWindow && t->hostedWindow->windowID == hostedAtStart->windowID)
                                            : t->hostedWindow != nullptr;
        windowChanged = captured->window.windowID != *windowAtStart || inputSurfaceChanged;
    }
    std::string status = "unavailable";
    if (request.visualOnly)
        status = "visualOnly";
    else if (snapshot && snapshot->hasContent())
        status = snapshot->truncated ? "partial" : "complete";
    if (snapshot) {
        if (snapshot->truncated)
            warnings.push_back("The accessibility tree was bounded. Use a screenshot or inspect again if context is missing.");
        if (snapshot->menuWarning) warnings.push_back(*snapshot->menuWarning);
    }
    Json rows = Json::array();
    if (snapshot)
        for (const auto& r : snapshot->rows) rows.push_back(r);
    out["targetId"] = targetID;
    out["snapshotId"] = snapshotId;
    out["app"] = t->app.name.value_or("App");
    out["bundleId"] = t->app.app_id ? *t->app.app_id : t->applicationID.value_or("");
    out["processId"] = t->app.pid;
    out["window"] = captured->window.title;
    out["windowId"] = captured->window.windowID;
    out["windowBounds"] = boundsJson(captured->window.bounds);
    out["windowChanged"] = windowChanged;
    out["inputSurfaceChanged"] = inputSurfaceChanged;
    out["inputMode"] = foregroundTarget_ == targetID ? "foreground" : "background";
    out["elements"] = rows;
    out["accessibilityStatus"] = status;
    out["warnings"] = warnings;
    out["performance"] = {{"windowSelectionMs", msSince(t0, t1)},
                          {"captureMs", msSince(t1, t2)},
                          {"accessibilityMs", msSince(t2, t3)},
                          {"imageEncodingMs", msSince(t3, t4)},
                          {"totalObservationMs", msSince(t0, t4)}};
    std::optional<AgentPointer> pointer = pointers_->value(targetID, captured->window.windowID, captured->window.bounds);
    if (pointer) out["pointer"] = pointer->json();
    if (auto bytes = base64Decode(out["image"].get<std::string>()))
        presentation().updateFrame(targetID, captured->window.windowID, captured->window.title, *bytes,
                                   out["capturedAt"].get<std::int64_t>(), pointer);
    co_return out;
}

runtime::Task<Json> NativeController::observeOperation(const Json& args) {
    if (auto menuBar = argBool(args, "menuBar")) {
        auto id = required(args, "targetId");
        if (auto* t = find(id)) t->includeMenuBar = *menuBar;
    }
    if (auto menuTitle = argString(args, "menuTitle")) {
        auto id = required(args, "targetId");
        if (auto* t = find(id)) {
            t->menuTitle = menuTitle->empty() ? std::nullopt : menuTitle;
            t->includeMenuBar = true;
        }
    } else if (args.contains("menuBar")) {
        auto id = required(args, "targetId");
        if (auto* t = find(id)) t->menuTitle.reset();
    }
    if (auto windowID = argInt(args, "windowId")) {
        auto id = required(args, "targetId");
        auto list = windows(id);
        bool listed = std::any_of(list.begin(), list.end(), [&](const Json& w) { return entryID(w) == *windowID; });
        if (!listed) throw ControlError("Choose a window from this app's current window list.");
        if (auto* t = find(id)) {
            t->windowID = *windowID;
            t->snapshotId.reset();
        }
    }
    auto targetID = required(args, "targetId");
    ObserveRequest r;
    r.visualOnly = argBool(args, "visualOnly").value_or(false);
    r.screenshot = argBool(args, "screenshot").value_or(false);
    r.preferCurrent = args.contains("windowId");
    co_return co_await observe(targetID, r);
}

runtime::Task<Json> NativeController::wait(const Json& args) {
    auto targetID = required(args, "targetId");
    auto text = required(args, "text");
    if (pd::grapheme_count(text) > 400) throw ControlError("Wait needs 1–400 characters of accessible text.");
    std::int64_t timeout = 5000;
    if (auto t = argInt(args, "timeoutMs")) {
        if (*t < 0 || *t > 10000) throw ControlError("Wait timeout must be between 0 and 10000 milliseconds.");
        timeout = *t;
    }
    bool present = argBool(args, "present").value_or(true);
    auto start = loop_.clock().monotonicNs();
    co_await runtime::checkCancellation();
    Json observation;
    bool matched = false;
    for (;;) {
        observation = co_await observe(targetID, ObserveRequest{});
        matched = NativeWaitCondition::matches(observation, text, present);
        if (matched) break;
        if (loop_.clock().monotonicNs() - start >= timeout * 1'000'000) break;
        co_await runtime::sleepMs(200);
        co_await runtime::checkCancellation();
    }
    if (argBool(args, "screenshot") == std::optional(true)) {
        ObserveRequest r;
        r.screenshot = true;
        observation = co_await observe(targetID, r);
        matched = NativeWaitCondition::matches(observation, text, present);
    }
    observation["waitMatched"] = matched;
    observation["waitText"] = text;
    observation["waitPresent"] = present;
    co_return observation;
}

// ---------------------------------------------------------------- previews and frames

glimmet::WindowMutationIdentity NativeController::currentPreviewIdentity(const std::string& targetID) const {
    if (screenLocked()) throw ControlError("Preview will resume when this system is unlocked.");
    auto target = liveTarget(targetID);
    if (target.windowID && target.windowIdentity) {
        auto now = identity_.windowMutationIdentity(*target.windowID);
        if (now && now->sameWindow(*target.windowIdentity)) return *now;
    }
    throw ControlError("Waiting for the app window.");
}

runtime::Task<> NativeController::deliverPreview(std::string targetID, std::string generation,
                                                 glimmet::WindowMutationIdentity expected, std::string data, int width,
                                                 int height, std::int64_t capturedAt) {
    auto current = [&]() -> Preview* {
        auto it = previews_.find(targetID);
        return it != previews_.end() && it->second.generation == generation ? &it->second : nullptr;
    };
    if (!current()) co_return;
    std::optional<glimmet::WindowMutationIdentity> now;
    std::optional<std::string> error;
    try {
        now = currentPreviewIdentity(targetID);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error) {
        if (current()) {
            writeEvent(Json{{"event", "preview_error"}, {"targetId", targetID}, {"error", *error}});
            co_await stopPreview(targetID);
        }
        co_return;
    }
    if (!now->sameWindow(expected)) co_return;
    if (now->capturedBounds) {
        auto stream = current()->stream;
        bool changed = false;
        std::optional<std::string> refreshError;
        try {
            changed = co_await stream->refreshGeometry(*now->capturedBounds);
        } catch (const std::exception& e) {
            refreshError = e.what();
        }
        if (refreshError) {
            if (current()) {
                writeEvent(Json{{"event", "preview_error"}, {"targetId", targetID}, {"error", *refreshError}});
                co_await stopPreview(targetID);
            }
            co_return;
        }
        if (changed) co_return;
    }
    auto* preview = current();
    if (!preview) co_return;
    std::optional<glimmet::WindowMutationIdentity> again;
    try {
        again = currentPreviewIdentity(targetID);
    } catch (const std::exception&) {
        co_return;
    }
    if (!again->sameWindow(expected)) co_return;
    auto pointer = pointers_->value(targetID, expected.windowID, again->capturedBounds);
    if (!preview->presentationOnly) {
        Json frameJson = {{"image", base64Encode(data)}, {"mimeType", "image/jpeg"}, {"width", width},
                          {"height", height},           {"capturedAt", capturedAt}, {"windowId", expected.windowID}};
        if (pointer) frameJson["pointer"] = pointer->json();
        writeEvent(Json{{"event", "preview_frame"}, {"targetId", targetID}, {"frame", frameJson}});
    }
    std::string title;
    if (auto* t = find(targetID); t && t->observation) title = t->observation->title;
    presentation().updateFrame(targetID, expected.windowID, title, data, capturedAt, pointer);
}

runtime::Task<Json> NativeController::preview(const Json& args) {
    auto targetID = required(args, "targetId");
    co_await stopPreview(targetID);
    if (argBool(args, "visible") != std::optional(true)) co_return Json::object();
    auto target = liveTarget(targetID);
    auto identity = currentPreviewIdentity(targetID);
    auto generation = newUUID();
    auto maximumEdge = static_cast<int>(std::clamp<std::int64_t>(argInt(args, "maximumEdge").value_or(768), 0, 100000));
    bool presentationOnly = argBool(args, "presentationOnly").value_or(false);
    std::weak_ptr<bool> alive = alive_;
    auto stream = std::make_shared<NativePreviewStream>(
        loop_, env_.desktop, identity_, maximumEdge,
        [this, alive, targetID, generation, identity](std::string jpeg, int w, int h, std::int64_t at) -> runtime::Task<> {
            auto a = alive.lock();
            if (!a || !*a) co_return;
            co_await deliverPreview(targetID, generation, identity, std::move(jpeg), w, h, at);
        },
        [this, alive, targetID, generation](const std::string& message) {
            loop_.post([this, alive, targetID, generation, message] {
                auto a = alive.lock();
                if (!a || !*a) return;
                auto it = previews_.find(targetID);
                if (it == previews_.end() || it->second.generation != generation) return;
                writeEvent(Json{{"event", "preview_error"}, {"targetId", targetID}, {"error", message}});
                runtime::spawn(loop_, stopPreview(targetID));
            });
        });
    previews_[targetID] = Preview{generation, stream, presentationOnly};
    std::exception_ptr failure;
    try {
        co_await stream->start(static_cast<std::uint32_t>(identity.windowID), target.app.pid);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (auto it = previews_.find(targetID); it != previews_.end() && it->second.generation == generation)
            co_await stopPreview(targetID);
        std::rethrow_exception(failure);
    }
    if (auto it = previews_.find(targetID); it != previews_.end() && it->second.generation == generation)
        presentation().setStreaming(targetID, true);
    co_return Json{{"streaming", true}};
}

runtime::Task<Json> NativeController::frameOperation(const Json& args) {
    auto targetID = required(args, "targetId");
    auto first = currentPreviewIdentity(targetID);
    auto captured = co_await capture_->captureWindow(static_cast<std::uint32_t>(first.windowID),
                                                     first.ownerProcessIdentifier, first.ownerProcessStartIdentity);
    co_await runtime::checkCancellation();
    auto second = currentPreviewIdentity(targetID);
    if (!first.sameWindow(second) || first.capturedBounds != second.capturedBounds)
        throw ControlError("The preview is resizing.");
    Json out = frame(captured.image);
    out["windowId"] = first.windowID;
    auto pointer = pointers_->value(targetID, first.windowID, second.capturedBounds);
    if (pointer) out["pointer"] = pointer->json();
    std::string title;
    if (auto* t = find(targetID); t && t->observation) title = t->observation->title;
    auto bytes = base64Decode(out["image"].get<std::string>());
    presentation().updateFrame(targetID, first.windowID, title, bytes, out["capturedAt"].get<std::int64_t>(), pointer);
    co_return out;
}

runtime::Task<Json> NativeController::focusView(const Json& args) {
    auto targetID = required(args, "targetId");
    auto windowID = argInt(args, "windowId");
    auto ownerToken = required(args, "ownerToken");
    auto viewCheck = [&]() {
        auto target = liveTarget(targetID);
        if (target.ownerToken != ownerToken) throw ControlError("This app view belongs to another task.");
        bool matches = (!target.browserReservation && windowID && target.windowID && *windowID == *target.windowID) ||
                       (target.browserReservation && !windowID);
        if (!matches) throw ControlError("This window is no longer the current app view.");
        return target;
    };
    if (screenLocked()) throw ControlError("Unlock this system to open this app view.");
    co_await runtime::checkCancellation();
    viewCheck();
    // Bringing a window forward changes the whole desktop: it waits for every other operation.
    auto lanes = co_await takeLanes(glimmet::DesktopOperationScope::global(), glimmet::DesktopOperationAccess::Write);
    auto target = viewCheck();
    auto app = env_.desktop.accessibility->application(target.app.pid);
    if (app) app->set_timeout(0.5);
    pd::ElementPtr chosen;
    if (windowID) {
        auto now = identity_.windowMutationIdentity(*windowID);
        if (!target.windowIdentity || !now || !now->sameWindow(*target.windowIdentity))
            throw ControlError("This window has closed or changed. Choose a current live view.");
        std::vector<pd::ElementPtr> candidates;
        if (target.accessibility && target.accessibility->window) candidates.push_back(target.accessibility->window);
        if (app)
            for (auto& w : app->windows().value_or(std::vector<pd::ElementPtr>{})) candidates.push_back(w);
        for (auto& c : candidates) {
            auto n = c->window_number();
            if (n && *n != 0 && *n == *windowID) {
                chosen = c;
                break;
            }
        }
        if (!chosen) throw ControlError("This window could not be opened. Open it from the app's Window menu.");
        chosen->set_timeout(0.5);
        if (chosen->minimized() == std::optional(true) && !chosen->set_minimized(false))
            throw ControlError("This window could not be restored. Open it from the Dock.");
    }
    co_await runtime::checkCancellation();
    if (!app || !app->set_frontmost()) env_.desktop.windows->activate(target.app.pid, windowID);
    if (chosen && chosen->perform("AXRaise") != 0) {
        if (!env_.desktop.windows->activate(target.app.pid, windowID))
            throw ControlError("This system could not bring this window forward.");
    }
    for (int checks = 0;; ++checks) {
        co_await runtime::checkCancellation();
        auto current = viewCheck();
        if (env_.desktop.windows->frontmost_pid() == std::optional(current.app.pid)) {
            bool focused = true;
            if (windowID) {
                try {
                    std::optional<std::int32_t> proxy;
                    if (current.hostedWindow) proxy = current.hostedWindow->pid;
                    NativeForegroundGuard::validateKeyboard(*env_.desktop.accessibility, *windowID, current.app.pid, proxy);
                } catch (const ControlError&) {
                    focused = false;
                }
            }
            if (focused) break;
        }
        co_await runtime::sleepMs(50);
        if (checks == 9) break;
    }
    co_return Json{{"focused", true}};
}

}  // namespace rodarira
