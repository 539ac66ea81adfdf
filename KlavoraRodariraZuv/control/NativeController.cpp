#include "KlavoraRodariraZuv/control/NativeController.h"

#include "KlavoraRodariraZuv/protocol/LineProtocol.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <random>
#include <sys/file.h>
#include <unistd.h>

namespace rodarira {

using platform::desktop::Rect;

void FdOutputSink::writeLine(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::string data = line + "\n";
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;   // a closed output is not fatal (SIGPIPE is ignored)
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

NativeController::NativeController(HostEnvironment environment)
    : env_(std::move(environment)),
      loop_(*env_.loop),
      identity_(*env_.desktop.processes, *env_.desktop.windows),
      permissions_(*env_.desktop.permissions) {
    hostedContext_.desktop = env_.desktop;
    hostedContext_.identity = &identity_;
    hostedContext_.trustedServices = env_.hostedDialogServices;
    pointers_ = std::make_unique<NativeAgentPointerController>(loop_, env_.desktop, identity_);
    capture_ = std::make_unique<NativeWindowCapture>(env_.desktop, identity_);
    background_ = std::make_unique<NativeBackgroundWindow>(env_.desktop, identity_);
    auto marker = env_.eventMarker ? env_.eventMarker : NativeAppInput::drawEventMarker();
    input_ = std::make_unique<NativeAppInput>(env_.desktop, identity_, hostedContext_, *background_, marker);
    clipboard_ = std::make_unique<NativeClipboard>(env_.desktop, *input_, env_.lockFolder);
    std::weak_ptr<bool> alive = alive_;
    input_->pointerPosted = [this, alive](const NativeAppInput::Route& route, platform::desktop::Point p,
                                          const std::string& kind) {
        auto a = alive.lock();
        if (a && *a) recordPointer(route, p, kind);
    };
}

NativeController::~NativeController() {
    *alive_ = false;
    for (auto& [id, handle] : tasks_) handle.cancel();
}

// ---------------------------------------------------------------- arguments

std::string NativeController::required(const Json& args, const std::string& key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string() || it->get<std::string>().empty())
        throw ControlError("Missing " + key + ".");
    return it->get<std::string>();
}

std::optional<std::int64_t> NativeController::argInt(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return it->get<std::int64_t>();
    }
    double d = it->get<double>();
    if (!std::isfinite(d) || std::floor(d) != d || std::abs(d) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

std::optional<bool> NativeController::argBool(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

std::optional<std::string> NativeController::argString(const Json& args, const char* key) {
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string NativeController::newUUID() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t a = engine(), b = engine();
    a = (a & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    b = (b & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", a >> 32, (a >> 16) & 0xFFFF, a & 0xFFFF, b >> 48,
                       b & 0xFFFFFFFFFFFFULL);
}

// ---------------------------------------------------------------- lines

void NativeController::reply(const std::string& id, const Json* result, const std::string* error) {
    if (auto line = protocol::replyLine(id, result, error)) env_.output->writeLine(*line);
}

void NativeController::writeEvent(const Json& event) {
    if (auto line = protocol::eventLine(event)) env_.output->writeLine(*line);
}

void NativeController::receive(std::string_view bytes) {
    auto request = protocol::parseRequestLine(bytes);
    if (!request) return;
    try {
        env_.callerTrust->validate();
    } catch (const std::exception& e) {
        std::string error = e.what();
        reply(request->id, nullptr, &error);
        return;
    }
    if (shuttingDown_) {
        std::string error = "Computer Use is shutting down.";
        reply(request->id, nullptr, &error);
        return;
    }
    if (request->op == "cancel") {
        auto requestId = request->line.find("requestId");
        if (requestId != request->line.end() && requestId->is_string()) {
            auto it = tasks_.find(requestId->get<std::string>());
            if (it != tasks_.end()) it->second.cancel();
        }
        Json result = {{"cancelRequested", true}};
        reply(request->id, &result, nullptr);
        return;
    }
    if (tasks_.count(request->id)) return;
    auto target = request->args.find("targetId");
    if (target != request->args.end() && target->is_string())
        requestTargets_[request->id] = target->get<std::string>();
    else
        requestTargets_.erase(request->id);
    auto id = request->id;
    tasks_[id] = runtime::spawn(loop_, runRequest(id, request->op, std::move(request->args)));
}

std::string NativeController::frontmostAppID() {
    auto pid = env_.desktop.windows->frontmost_pid();
    if (!pid) return "";
    auto app = env_.desktop.applications->running_app(*pid);
    return app && app->app_id ? *app->app_id : "";
}

runtime::Task<> NativeController::runRequest(std::string id, std::string op, Json args) {
    auto context = co_await runtime::currentContext();
    std::string before = frontmostAppID();
    auto start = loop_.clock().monotonicNs();
    std::optional<Json> result;
    std::optional<std::string> error;
    bool cancelledError = false;
    try {
        result = co_await perform(op, args);
    } catch (const runtime::CancellationError&) {
        cancelledError = true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (result) {
        (*result)["nativeDurationMs"] = static_cast<double>(loop_.clock().monotonicNs() - start) / 1'000'000.0;
        if (op == "open" || op == "act" || op == "batch" || op == "foreground") {
            (*result)["foregroundAppBefore"] = before;
            (*result)["foregroundAppAfter"] = frontmostAppID();
        }
        if (context->cancelled() && op == "open") {
            auto t = result->find("targetId");
            if (t != result->end() && t->is_string()) co_await closeTarget(t->get<std::string>());
        }
        if (context->cancelled()) {
            cancelledError = true;
            result.reset();
        }
    }
    if (cancelledError) {
        std::string text = runtime::CancellationError().what();
        reply(id, nullptr, &text);
    } else if (result) {
        reply(id, &*result, nullptr);
    } else {
        reply(id, nullptr, &*error);
    }
    tasks_.erase(id);
    requestTargets_.erase(id);
}

// ---------------------------------------------------------------- dispatch

bool NativeController::screenLocked() const { return env_.desktop.windows->screen_locked(); }

runtime::Task<Json> NativeController::perform(const std::string& op, const Json& args) {
    co_await runtime::checkCancellation();
    if (op == "presentation") co_return co_await presentationOperation(args);
    if (op == "status") co_return status();
    if (op == "request_permissions") co_return co_await requestPermissions(args);
    if (op == "resolve") co_return resolveOperation(args);
    if (op == "list_apps") co_return listApps(args);
    if (op == "list_windows") {
        auto targetID = required(args, "targetId");
        co_return Json{{"targetId", targetID}, {"windows", windows(targetID)}};
    }
    if (op == "open") co_return co_await open(args);
    if (op == "observe") co_return co_await observeOperation(args);
    if (op == "foreground") co_return co_await foreground(args);
    if (op == "release_foreground") co_return releaseForegroundOperation(args);
    if (op == "focus_view") co_return co_await focusView(args);
    if (op == "take_over") co_return co_await takeOverOperation(args);
    if (op == "preview") co_return co_await preview(args);
    if (op == "frame") co_return co_await frameOperation(args);
    if (op == "act") co_return co_await actAsMutation(args);
    if (op == "mutation_watermark") co_return mutationWatermark(args);
    if (op == "wait") co_return co_await wait(args);
    if (op == "batch") co_return co_await batch(args);
    if (op == "close") {
        // Ending a target changes nothing on the desktop (recordings, the pointer overlay, the preview,
        // the input claims and the reservation are the helper's own), and a close never fails: it
        // takes no lane, so no other operation can hold it up.
        auto targetID = required(args, "targetId");
        co_await closeTarget(targetID);
        co_return Json::object();
    }
    static const std::set<std::string> recording = {
        "record_start",   "record_mark",         "record_event",        "record_stop",
        "record_status",  "record_targets",      "record_pause",        "record_resume",
        "record_inputs",  "record_devices",      "record_select_region", "record_debug_input",
        "record_debug_region", "record_meter",   "record_camera_preview", "record_mic_mode",
        "record_video_effects", "record_focus_window", "record_unfocus_window"};
    if (recording.count(op)) co_return co_await recorder().performRecording(op, args);
    if (op.rfind("clipboard_", 0) == 0) co_return co_await clipboardOperation(op, args);
    throw ControlError("Unknown operation.");
}

Json NativeController::status() {
    auto perms = permissions_.checkAllPermissions();
    auto pointer = env_.desktop.windows->pointer_location().value_or(platform::desktop::Point{0, 0});
    auto front = env_.desktop.windows->frontmost_pid();
    return Json{{"protocolVersion", 1},
                {"presentationSupported", true},
                {"accessibility", perms.accessibility},
                {"screenRecording", perms.screenRecording},
                {"eventInput", perms.postEvent},
                {"screenLocked", screenLocked()},
                {"mousePosition", {{"x", pointer.x}, {"y", pointer.y}}},
                {"frontmostApp", frontmostAppID()},
                {"frontmostProcessId", front.value_or(0)}};
}

runtime::Task<Json> NativeController::requestPermissions(const Json& args) {
    auto permission = required(args, "permission");
    if (permission == "screenRecording")
        permissions_.requestScreenRecordingPermission();
    else if (permission == "accessibility")
        permissions_.requestAccessibilityPermission();
    else if (permission == "eventInput")
        permissions_.requestPostEventPermission();
    else
        throw ControlError("Unknown permission.");
    co_return co_await perform("status", Json::object());
}

runtime::Task<Json> NativeController::presentationOperation(const Json& args) {
    auto& p = presentation();
    p.apply(args);
    co_return p.state(argString(args, "chatId").value_or(""));
}

NativePresentationController& NativeController::presentation() {
    if (!presentation_) {
        std::weak_ptr<bool> alive = alive_;
        presentation_ = std::make_unique<NativePresentationController>(
            loop_,
            [this, alive](const std::string& name, const Json& fields) {
                auto a = alive.lock();
                if (a && *a) handlePresentationAction(name, fields);
            },
            env_.panelFactory ? env_.panelFactory
                              : PresentationPanelFactory([](PresentationPanel::Action action) {
                                    return std::make_unique<HeadlessPresentationPanel>(std::move(action));
                                }));
    }
    return *presentation_;
}

NativeRecorderController& NativeController::recorder() {
    if (!recorder_) recorder_ = std::make_unique<NativeRecorderController>();
    return *recorder_;
}

// ---------------------------------------------------------------- shutdown

runtime::Task<> NativeController::shutdown() {
    if (shuttingDown_) co_return;
    shuttingDown_ = true;
    input_->pointerPosted = nullptr;
    pointers_->clearAll();
    auto& rec = recorder();
    std::vector<runtime::TaskHandle> running;
    for (auto& [id, handle] : tasks_) running.push_back(handle);
    for (auto& handle : running) handle.cancel();
    if (rec.hasSessions()) co_await rec.stopAll("helper_shutdown");
    co_await rec.settleSaves(3.0);
    for (auto& handle : running) co_await handle.join();
    std::vector<std::string> ids;
    for (auto& [id, target] : targets_) ids.push_back(id);
    for (auto& id : ids) co_await closeTarget(id);
    presentation().shutdown();
    if (env_.terminate) env_.terminate();
}

// ---------------------------------------------------------------- targets

NativeController::Target* NativeController::find(const std::string& targetID) {
    auto it = targets_.find(targetID);
    return it == targets_.end() ? nullptr : &it->second;
}

NativeController::Target NativeController::liveTarget(const std::string& targetID) const {
    auto it = targets_.find(targetID);
    if (it != targets_.end() && it->second.takenOver)
        throw ControlError("The user took over this app. Open a new app session to continue.");
    if (it != targets_.end()) {
        auto start = identity_.processStartIdentity(it->second.app.pid);
        auto app = env_.desktop.applications->running_app(it->second.app.pid);
        bool terminated = app ? app->terminated : false;
        if (!terminated && start && *start == it->second.processGeneration) return it->second;
    }
    throw ControlError("The target app has closed. Open a new session.");
}

std::vector<platform::desktop::WindowInfo> NativeController::ownedWindows(std::int32_t pid) {
    std::vector<platform::desktop::WindowInfo> out;
    auto list = env_.desktop.windows->windows(false);
    if (!list) return out;
    for (const auto& w : *list)
        if (w.owner_pid == pid && w.bounds && w.bounds->w() > 50 && w.bounds->h() > 50) out.push_back(w);
    return out;
}

Json NativeController::windows(const std::string& targetID) {
    auto target = liveTarget(targetID);
    Json list = Json::array();
    for (const auto& w : ownedWindows(target.app.pid)) {
        list.push_back({{"id", w.id},
                        {"title", w.title.value_or("")},
                        {"bounds", {{"X", w.bounds->x}, {"Y", w.bounds->y}, {"Width", w.bounds->width},
                                    {"Height", w.bounds->height}}},
                        {"onScreen", w.on_screen},
                        {"layer", w.layer}});
    }
    return list;
}

void NativeController::unlockAndClose(int fd) {
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

void NativeController::releaseBackground(const std::string& targetID) {
    auto* t = find(targetID);
    if (!t) return;
    auto lease = std::exchange(t->backgroundInput, nullptr);
    t->backgroundRoute.reset();
    if (lease) lease->release();
}

void NativeController::releaseForeground(const std::string& targetID) {
    releaseBackground(targetID);
    if (auto* t = find(targetID)) {
        t->foregroundGeneration += 1;
        t->foregroundClaimStartedAt.reset();
        t->observation.reset();
        t->snapshotId.reset();
    }
    if (foregroundTarget_ && *foregroundTarget_ == targetID) {
        foregroundTarget_.reset();
        if (foregroundFD_) unlockAndClose(*foregroundFD_);
        foregroundFD_.reset();
    }
    stopInputMonitorIfUnused();
}

void NativeController::stopInputMonitorIfUnused() {
    if (foregroundTarget_) return;
    for (const auto& [id, t] : targets_)
        if (t.inputEngaged && !t.yieldedToUser && !t.takenOver) return;
    if (inputMonitor_) env_.desktop.monitor->remove(*inputMonitor_);
    inputMonitor_.reset();
    inputMonitorGeneration_.reset();
}

NativeController::Target NativeController::takeOverTarget(const std::string& targetID, std::int64_t windowID,
                                                          const std::optional<std::string>& ownerToken) const {
    auto target = liveTarget(targetID);
    if (!target.windowID || *target.windowID != windowID || (ownerToken && *ownerToken != target.ownerToken))
        throw ControlError("This app view is no longer available for takeover.");
    return target;
}

runtime::Task<Json> NativeController::takeOverOperation(const Json& args) {
    auto targetID = required(args, "targetId");
    auto windowID = argInt(args, "windowId");
    if (!windowID) throw ControlError("This app view is no longer available for takeover.");
    auto owner = required(args, "ownerToken");
    takeOverTarget(targetID, *windowID, owner);
    // Bringing the application forward changes the whole desktop: it waits for every other
    // operation, and a refused wait leaves the target as it was.
    auto lanes = co_await takeLanes(glimmet::DesktopOperationScope::global(), glimmet::DesktopOperationAccess::Write);
    takeOver(targetID, *windowID, owner);
    co_return Json{{"takenOver", true}};
}

void NativeController::takeOver(const std::string& targetID, std::int64_t windowID,
                                const std::optional<std::string>& ownerToken) {
    auto target = takeOverTarget(targetID, windowID, ownerToken);
    auto* t = find(targetID);
    t->takenOver = true;
    t->snapshotId.reset();
    releaseForeground(targetID);
    env_.desktop.windows->activate(target.app.pid, target.windowID);
    if (auto* still = find(targetID); still && still->accessibility && still->accessibility->window)
        still->accessibility->window->perform("AXRaise");
}

runtime::Task<> NativeController::closeTarget(std::string targetID) {
    auto& rec = recorder();
    auto* t = find(targetID);
    bool terminated = false;
    if (t) {
        auto app = env_.desktop.applications->running_app(t->app.pid);
        auto start = identity_.processStartIdentity(t->app.pid);
        terminated = !start || *start != t->processGeneration || (app && app->terminated);
    }
    co_await rec.stop(targetID, terminated ? "target_closed" : "released");
    pointers_->clear(targetID);
    co_await stopPreview(targetID);
    releaseForeground(targetID);
    auto it = targets_.find(targetID);
    if (it != targets_.end()) {
        int fd = it->second.lockFD;
        targets_.erase(it);
        unlockAndClose(fd);
    }
    stopInputMonitorIfUnused();
}

runtime::Task<> NativeController::stopPreview(std::string targetID) {
    presentation().setStreaming(targetID, false);
    auto it = previews_.find(targetID);
    if (it == previews_.end()) co_return;
    auto stream = it->second.stream;
    previews_.erase(it);
    co_await stream->stop();
}

// ---------------------------------------------------------------- user input watch

void NativeController::watchInput() {
    if (inputMonitor_) return;
    auto generation = newUUID();
    inputMonitorGeneration_ = generation;
    std::weak_ptr<bool> alive = alive_;
    const auto marker = input_->eventMarker();
    const auto self = env_.desktop.processes->self_pid();
    auto* loop = &loop_;
    inputMonitor_ = env_.desktop.monitor->install([this, alive, generation, marker, self,
                                                   loop](const platform::desktop::MonitoredEvent& event) {
        if (event.user_data == marker) return;
        if (event.source_pid == self) return;
        if (event.type == 5 && event.source_pid == 0) {
            if (!std::isfinite(event.hid_age) || event.hid_age < 0 || event.hid_age > 0.1) return;
        }
        loop->post([this, alive, generation, event] {
            auto a = alive.lock();
            if (!a || !*a) return;
            if (!inputMonitorGeneration_ || *inputMonitorGeneration_ != generation) return;
            auto noted = foregroundTarget_;
            auto front = env_.desktop.windows->frontmost_pid().value_or(0);
            std::vector<std::string> interrupted;
            bool timed = std::isfinite(event.timestamp) && event.timestamp > 0;
            for (const auto& [id, t] : targets_) {
                bool hit = false;
                if (noted && *noted == id) {
                    bool older = timed && t.foregroundClaimStartedAt && std::isfinite(*t.foregroundClaimStartedAt) &&
                                 *t.foregroundClaimStartedAt > 0 && event.timestamp < *t.foregroundClaimStartedAt;
                    if (!older) hit = true;
                }
                if (!hit && t.inputEngaged && !t.yieldedToUser && !t.takenOver) {
                    bool older = timed && t.inputClaimStartedAt && std::isfinite(*t.inputClaimStartedAt) &&
                                 *t.inputClaimStartedAt > 0 && event.timestamp < *t.inputClaimStartedAt;
                    bool kind = event.type == 10 || event.type == 1 || event.type == 3 || event.type == 25 ||
                                event.type == 22;
                    if (!older && kind) {
                        std::set<std::int32_t> pids{t.app.pid};
                        std::set<std::int64_t> windowIds;
                        if (t.hostedWindow) pids.insert(t.hostedWindow->pid);
                        if (t.windowID) windowIds.insert(*t.windowID);
                        if (t.hostedWindow) windowIds.insert(t.hostedWindow->windowID);
                        if (event.target_pid > 0)
                            hit = pids.count(event.target_pid) > 0;
                        else if (event.window_number >= 1 && !windowIds.empty())
                            hit = windowIds.count(event.window_number) > 0;
                        else
                            hit = front != 0 && pids.count(front) > 0;
                    }
                }
                if (hit) interrupted.push_back(id);
            }
            for (const auto& id : interrupted) {
                if (auto* t = find(id)) t->yieldedToUser = true;
                for (const auto& [request, target] : requestTargets_)
                    if (target == id)
                        if (auto task = tasks_.find(request); task != tasks_.end()) task->second.cancel();
                releaseForeground(id);
                writeEvent(Json{{"event", "user_interrupted"},
                                {"targetId", id},
                                {"inputMode", noted && *noted == id ? "foreground" : "background"},
                                {"inputType", event.type},
                                {"sourcePID", event.source_pid},
                                {"hidAge", event.hid_age}});
            }
        });
    });
    if (!inputMonitor_) inputMonitorGeneration_.reset();
}

// ---------------------------------------------------------------- presentation actions and pointers

void NativeController::handlePresentationAction(const std::string& name, const Json& arguments) {
    auto kind = arguments.find("kind");
    if (kind != arguments.end() && kind->is_string() && kind->get<std::string>() == "take_over") {
        auto targetID = argString(arguments, "targetId");
        auto windowID = arguments.find("windowId");
        if (!targetID || windowID == arguments.end() || !windowID->is_number_integer()) return;
        // The user's own hand-over: no owner token, no lane (it is the user acting), silent refusals.
        try {
            takeOver(*targetID, windowID->get<std::int64_t>(), std::nullopt);
        } catch (const ControlError&) {
            return;
        }
        for (const auto& [request, tid] : requestTargets_)
            if (tid == *targetID)
                if (auto task = tasks_.find(request); task != tasks_.end()) task->second.cancel();
    }
    Json event = arguments.is_object() ? arguments : Json::object();
    event["event"] = name;
    writeEvent(event);
}

void NativeController::recordPointer(const NativeAppInput::Route& route, platform::desktop::Point point,
                                     const std::string& kind) {
    if (route.foreground || shuttingDown_) return;
    for (const auto& [id, t] : targets_) {
        if (t.app.pid != route.pid) continue;
        if (!t.windowID || *t.windowID != route.windowID) continue;
        if (!t.windowIdentity || !route.generation || *route.generation != t.windowIdentity->ownerProcessStartIdentity)
            continue;
        pointers_->update(id, *t.windowIdentity, point, kind);
    }
}

}  // namespace rodarira
