#include "KlavoraRodariraZuv/native/NativePreviewStream.h"

#include "KlavoraRodariraZuv/native/ControlError.h"
#include "platform/desktop/Jpeg.h"
#include "platform/desktop/Text.h"

#include <algorithm>
#include <cmath>

namespace rodarira {

using platform::desktop::Rect;
using platform::desktop::Size;

NativePreviewStream::NativePreviewStream(runtime::Loop& loop, platform::desktop::Desktop desktop,
                                         const glimmet::SystemIdentityResolver& identity, int maximumEdge,
                                         Deliver deliver, Fail fail)
    : loop_(loop),
      desktop_(desktop),
      identity_(identity),
      maximumEdge_(std::clamp(maximumEdge, 256, 768)),
      deliver_(std::move(deliver)),
      fail_(std::move(fail)) {}

NativePreviewStream::~NativePreviewStream() {
    if (timer_) loop_.cancelTimer(*timer_);
}

Size NativePreviewStream::outputSize(const Rect& bounds) const {
    double w = bounds.w(), h = bounds.h();
    double longest = std::max(w, h);
    double scale = longest >= 1 ? maximumEdge_ / longest : maximumEdge_;
    scale = std::min(scale, 1.0);
    return {std::max(2.0, std::trunc(scale * w)), std::max(2.0, std::trunc(scale * h))};
}

runtime::Task<> NativePreviewStream::start(std::uint32_t windowID, std::int32_t ownerPID) {
    auto list = desktop_.windows->windows(false);
    if (!list) throw ControlError("The window list could not be read.");
    co_await runtime::checkCancellation();
    if (stopped_) throw runtime::CancellationError();
    auto it = std::find_if(list->begin(), list->end(), [&](const platform::desktop::WindowInfo& w) {
        return w.id == static_cast<std::int64_t>(windowID) && w.owner_pid == ownerPID;
    });
    if (it == list->end() || !it->bounds) throw ControlError("The preview window is no longer available.");
    windowID_ = windowID;
    ownerPID_ = ownerPID;
    ownerGeneration_ = identity_.processStartIdentity(ownerPID);
    configurationSize_ = outputSize(*it->bounds);
    schedule();
}

void NativePreviewStream::schedule() {
    if (stopped_ || timer_) return;
    std::weak_ptr<NativePreviewStream> weak = weak_from_this();
    timer_ = loop_.addTimer(loop_.clock().monotonicNs() + 1'000'000'000LL / 6, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->timer_.reset();
        self->tick();
        self->schedule();
    });
}

void NativePreviewStream::tick() {
    if (stopped_ || deliveryPending_ || !windowID_) return;
    auto now = loop_.clock().monotonicNs();
    if (lastFrameNs_ && now - *lastFrameNs_ < 150'000'000) return;
    if (ownerGeneration_) {
        auto current = identity_.processStartIdentity(*ownerPID_);
        if (!current || *current != *ownerGeneration_) {
            stopped_ = true;
            fail_("The preview app has restarted. Observe it again.");
            return;
        }
    }
    auto info = desktop_.windows->window(*windowID_);
    if (!info || info->owner_pid != *ownerPID_ || !info->bounds) {
        stopped_ = true;
        fail_("The preview window is no longer available.");
        return;
    }
    const Rect& b = *info->bounds;
    double longest = std::max(b.w(), b.h());
    double scale = longest >= 1 ? std::min(1.0, maximumEdge_ / longest) : 1.0;
    platform::desktop::Image image;
    try {
        image = desktop_.capture->capture_window(*windowID_, scale);
    } catch (const std::exception&) {
        return;   // a frame that cannot be captured is skipped; the next tick tries again
    }
    auto jpeg = platform::desktop::encode_jpeg(image, 0.65);
    if (!jpeg) return;
    lastFrameNs_ = now;
    deliveryPending_ = true;
    std::weak_ptr<NativePreviewStream> weak = weak_from_this();
    auto deliver = deliver_;
    auto capturedAt = loop_.clock().wallMs();
    runtime::spawn(loop_, [](std::weak_ptr<NativePreviewStream> weak, Deliver deliver, std::string jpeg, int w, int h,
                             std::int64_t at) -> runtime::Task<> {
        try {
            co_await deliver(std::move(jpeg), w, h, at);
        } catch (...) {
            // A frame that cannot be delivered is dropped.
        }
        if (auto self = weak.lock()) self->deliveryPending_ = false;
    }(weak, deliver, std::move(*jpeg), image.width, image.height, capturedAt));
}

runtime::Task<bool> NativePreviewStream::refreshGeometry(const Rect& bounds) {
    if (stopped_) co_return false;
    if (ownerGeneration_) {
        auto current = identity_.processStartIdentity(*ownerPID_);
        if (!current || *current != *ownerGeneration_)
            throw ControlError("The preview app has restarted. Observe it again.");
    }
    auto size = outputSize(bounds);
    if (size == configurationSize_) co_return false;
    configurationSize_ = size;
    co_return true;
}

runtime::Task<> NativePreviewStream::stop() {
    stopped_ = true;
    if (timer_) {
        loop_.cancelTimer(*timer_);
        timer_.reset();
    }
    co_return;
}

namespace NativeWaitCondition {

bool matches(const nlohmann::json& observation, const std::string& text, bool present) {
    auto elements = observation.find("elements");
    if (elements == observation.end() || !elements->is_array()) return false;
    for (const auto& e : *elements) {
        if (!e.is_object()) continue;
        for (const char* key : {"label", "value"}) {
            auto it = e.find(key);
            if (it != e.end() && it->is_string() && platform::desktop::contains_ignoring_case(it->get<std::string>(), text))
                return present;
        }
    }
    if (present) return false;
    auto status = observation.find("accessibilityStatus");
    return status != observation.end() && status->is_string() && status->get<std::string>() == "complete";
}

}  // namespace NativeWaitCondition

runtime::Task<> NativeRecorderController::stopAll(const std::string&) { co_return; }
runtime::Task<> NativeRecorderController::stop(const std::string&, const std::string&) { co_return; }
runtime::Task<> NativeRecorderController::settleSaves(double) { co_return; }
runtime::Task<nlohmann::json> NativeRecorderController::performRecording(const std::string&, const nlohmann::json&) {
    throw ControlError("Screen recording is not built yet.");
    co_return nlohmann::json::object();
}

}  // namespace rodarira
