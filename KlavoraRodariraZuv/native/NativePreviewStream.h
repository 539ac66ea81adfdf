#pragma once
// A live preview of one window: captured at most six times a second, scaled so that its longer edge
// is at most the preview's maximum edge, JPEG-encoded and handed to the owner one frame at a time.
// On X11 a capture by window number follows the window wherever it moves, so re-planning reduces
// to following its size; a restarted owner process ends the stream.

#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"
#include "KlavoraRodariraZuv/runtime/Task.h"
#include "platform/desktop/Desktop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rodarira {

class NativePreviewStream : public std::enable_shared_from_this<NativePreviewStream> {
public:
    using Deliver = std::function<runtime::Task<>(std::string jpeg, int width, int height, std::int64_t capturedAt)>;
    using Fail = std::function<void(const std::string& message)>;

    NativePreviewStream(runtime::Loop& loop, platform::desktop::Desktop desktop,
                        const glimmet::SystemIdentityResolver& identity, int maximumEdge, Deliver deliver, Fail fail);
    ~NativePreviewStream();

    runtime::Task<> start(std::uint32_t windowID, std::int32_t ownerPID);
    // True when the stream had to be reconfigured for the new bounds (the caller drops its frame).
    runtime::Task<bool> refreshGeometry(const platform::desktop::Rect& bounds);
    runtime::Task<> stop();
    bool stopped() const { return stopped_; }
    int maximumEdge() const { return maximumEdge_; }
    platform::desktop::Size outputSize(const platform::desktop::Rect& bounds) const;

private:
    void schedule();
    void tick();

    runtime::Loop& loop_;
    platform::desktop::Desktop desktop_;
    const glimmet::SystemIdentityResolver& identity_;
    int maximumEdge_;
    Deliver deliver_;
    Fail fail_;
    std::optional<std::uint32_t> windowID_;
    std::optional<std::int32_t> ownerPID_;
    std::optional<std::uint64_t> ownerGeneration_;
    platform::desktop::Size configurationSize_;
    bool deliveryPending_ = false;
    bool stopped_ = false;
    std::optional<std::uint64_t> timer_;
    std::optional<std::int64_t> lastFrameNs_;
};

// Whether an observation satisfies a wait: the text in some element's label or value (present),
// or nowhere in a completely read tree (absent).
namespace NativeWaitCondition {
bool matches(const nlohmann::json& observation, const std::string& text, bool present);
}

// The screen recorder belongs to the recording subsystems, which this build does not have: nothing
// records, and the recording operations refuse.
class NativeRecorderController {
public:
    bool hasSessions() const { return false; }
    runtime::Task<> stopAll(const std::string& reason);
    runtime::Task<> stop(const std::string& targetID, const std::string& reason);
    runtime::Task<> settleSaves(double seconds);
    runtime::Task<nlohmann::json> performRecording(const std::string& op, const nlohmann::json& args);
};

}  // namespace rodarira
