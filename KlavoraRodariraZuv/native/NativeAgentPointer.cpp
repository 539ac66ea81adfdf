#include "KlavoraRodariraZuv/native/NativeAgentPointer.h"

#include "KlavoraRodariraZuv/native/NativeForegroundGuard.h"

#include <cmath>

namespace rodarira {

nlohmann::json AgentPointer::json() const {
    return {{"x", x}, {"y", y}, {"kind", kind}, {"expiresAt", expiresAt}};
}

std::optional<AgentPointer> AgentPointer::decode(const nlohmann::json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    auto x = value->find("x");
    auto y = value->find("y");
    auto kind = value->find("kind");
    auto expires = value->find("expiresAt");
    if (x == value->end() || y == value->end() || kind == value->end() || expires == value->end()) return std::nullopt;
    if (!x->is_number() || !y->is_number() || !kind->is_string() || !expires->is_number_integer()) return std::nullopt;
    AgentPointer p;
    p.x = x->get<double>();
    p.y = y->get<double>();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.x < 0 || p.x > 1 || p.y < 0 || p.y > 1) return std::nullopt;
    p.kind = kind->get<std::string>();
    if (p.kind != "move" && p.kind != "click" && p.kind != "drag" && p.kind != "scroll") return std::nullopt;
    p.expiresAt = expires->get<std::int64_t>();
    return p;
}

NativeAgentPointerController::NativeAgentPointerController(runtime::Loop& loop, platform::desktop::Desktop desktop,
                                                           const glimmet::SystemIdentityResolver& identity)
    : loop_(loop), desktop_(desktop), identity_(identity) {}

NativeAgentPointerController::~NativeAgentPointerController() {
    *alive_ = false;
    clearAll();
}

void NativeAgentPointerController::update(const std::string& targetID, const glimmet::WindowMutationIdentity& receipt,
                                          platform::desktop::Point point, const std::string& kind) {
    auto now = loop_.clock().wallMs();
    if (!receipt.capturedBounds) return;
    const auto& b = *receipt.capturedBounds;
    if (!(b.width > 0) || !(b.height > 0)) return;
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !b.contains(point)) return;
    AgentPointer pointer{(point.x - b.min_x()) / b.width, (point.y - b.min_y()) / b.height, kind, now + 1400};
    std::shared_ptr<platform::desktop::OverlayWindow> overlay;
    if (auto it = entries_.find(targetID); it != entries_.end()) overlay = it->second.overlay;
    if (!overlay && desktop_.overlays) overlay = desktop_.overlays->make_pointer_window();
    entries_[targetID] = Entry{receipt, pointer, point, overlay};
    auto nowNs = loop_.clock().monotonicNs();
    if (kind == "click" || !lastDrawNs_ || nowNs - *lastDrawNs_ > 1'000'000'000LL / 30) refresh();
    scheduleTimer();
}

void NativeAgentPointerController::scheduleTimer() {
    if (timer_ || entries_.empty()) return;
    std::weak_ptr<bool> alive = alive_;
    timer_ = loop_.addTimer(loop_.clock().monotonicNs() + 100'000'000, [this, alive] {
        if (!alive.lock() || !*alive.lock()) return;
        timer_.reset();
        refresh();
        scheduleTimer();
    });
}

void NativeAgentPointerController::refresh() {
    lastDrawNs_ = loop_.clock().monotonicNs();
    auto now = loop_.clock().wallMs();
    bool locked = desktop_.windows->screen_locked();
    auto listed = desktop_.windows->windows(true).value_or(std::vector<platform::desktop::WindowInfo>{});
    std::vector<platform::desktop::WindowInfo> windows;
    for (const auto& w : listed) {
        bool own = false;
        for (const auto& [id, e] : entries_)
            if (e.overlay && e.overlay->number() == w.id) own = true;
        if (!own) windows.push_back(w);
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        auto& e = it->second;
        bool keep = e.pointer.expiresAt > now && !locked && e.receipt.capturedBounds &&
                    identity_.validateWindowMutationIdentity(e.receipt, *e.receipt.capturedBounds);
        if (!keep) {
            if (e.overlay) e.overlay->close();
            it = entries_.erase(it);
            continue;
        }
        if (e.overlay) {
            if (NativeForegroundGuard::pointerReachesTarget(e.point, e.receipt.windowID,
                                                            e.receipt.ownerProcessIdentifier, windows))
                e.overlay->place_pointer(e.point, e.pointer.kind == "click");
            else
                e.overlay->hide();
        }
        ++it;
    }
    if (entries_.empty() && timer_) {
        loop_.cancelTimer(*timer_);
        timer_.reset();
    }
}

std::optional<AgentPointer> NativeAgentPointerController::value(const std::string& targetID, std::int64_t windowID,
                                                                 const std::optional<platform::desktop::Rect>& bounds) const {
    auto it = entries_.find(targetID);
    if (it == entries_.end() || it->second.receipt.windowID != windowID) return std::nullopt;
    const auto& captured = it->second.receipt.capturedBounds;
    if (captured.has_value() != bounds.has_value()) return std::nullopt;
    if (captured && !(*captured == *bounds)) return std::nullopt;
    if (loop_.clock().wallMs() < it->second.pointer.expiresAt) return it->second.pointer;
    return std::nullopt;
}

void NativeAgentPointerController::clear(const std::string& targetID) {
    auto it = entries_.find(targetID);
    if (it == entries_.end()) return;
    if (it->second.overlay) it->second.overlay->close();
    entries_.erase(it);
}

void NativeAgentPointerController::clearAll() {
    for (auto& [id, e] : entries_)
        if (e.overlay) e.overlay->close();
    entries_.clear();
    if (timer_) {
        loop_.cancelTimer(*timer_);
        timer_.reset();
    }
}

}  // namespace rodarira
