#pragma once
// The command host of the computer-use helper: one instance, on the main actor, owning the open
// targets, the running requests, the foreground claim, the monitor of the user's input, previews,
// agent pointers, the recorder and the presentation panel. `receive` takes each request line;
// `perform` runs each operation.

#include "GlimmetAutomationKit/clipboard/ClipboardService.h"
#include "GlimmetAutomationKit/core/MutationWatermarkStore.h"
#include "GlimmetAutomationKit/core/OperationLanes.h"
#include "GlimmetAutomationKit/system/PermissionsService.h"
#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"
#include "KlavoraRodariraZuv/control/HostEnvironment.h"
#include "KlavoraRodariraZuv/native/ControlError.h"
#include "KlavoraRodariraZuv/native/NativeAccessibilitySnapshot.h"
#include "KlavoraRodariraZuv/native/NativeAgentPointer.h"
#include "KlavoraRodariraZuv/native/NativeAppInput.h"
#include "KlavoraRodariraZuv/native/NativeBackgroundWindow.h"
#include "KlavoraRodariraZuv/native/NativeClipboard.h"
#include "KlavoraRodariraZuv/native/NativePresentation.h"
#include "KlavoraRodariraZuv/native/NativePreviewStream.h"
#include "KlavoraRodariraZuv/native/NativeWindowCapture.h"
#include "KlavoraRodariraZuv/runtime/Task.h"
#include "platform/pasteboard/items.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rodarira {

using Json = nlohmann::json;

class NativeController {
public:
    struct Target {
        platform::desktop::RunningApp app;
        std::uint64_t processGeneration = 0;
        int lockFD = -1;
        std::string ownerToken;
        std::optional<std::string> applicationID;
        bool browserReservation = false;
        std::int64_t foregroundGeneration = 0;
        std::optional<double> foregroundClaimStartedAt;
        bool yieldedToUser = false;
        bool takenOver = false;
        bool inputEngaged = false;
        std::optional<double> inputClaimStartedAt;
        std::shared_ptr<NativeAppInput::BackgroundLease> backgroundInput;
        std::optional<std::string> backgroundRoute;
        bool webContentInput = false;
        std::optional<std::int64_t> windowID;
        std::optional<NativeWindowObservation> observation;
        std::optional<platform::desktop::Size> imageSize;
        std::optional<std::string> snapshotId;
        std::shared_ptr<NativeAccessibilitySnapshot> accessibility;
        std::shared_ptr<NativeHostedWindow> hostedWindow;
        std::optional<glimmet::WindowMutationIdentity> windowIdentity;
        bool includeMenuBar = false;
        std::optional<std::string> menuTitle;
    };

    struct Preview {
        std::string generation;
        std::shared_ptr<NativePreviewStream> stream;
        bool presentationOnly = false;
    };

    explicit NativeController(HostEnvironment environment);
    ~NativeController();
    NativeController(const NativeController&) = delete;
    NativeController& operator=(const NativeController&) = delete;

    // ---- request intake and replies
    void receive(std::string_view line);
    void reply(const std::string& id, const Json* result, const std::string* error);
    void writeEvent(const Json& event);
    runtime::Task<Json> perform(const std::string& op, const Json& args);
    runtime::Task<> shutdown();
    bool shuttingDown() const { return shuttingDown_; }

    // ---- targets
    Target liveTarget(const std::string& targetID) const;
    Json windows(const std::string& targetID);
    // The live target a take-over may hand to the user, or the refusal.
    Target takeOverTarget(const std::string& targetID, std::int64_t windowID, const std::optional<std::string>& ownerToken) const;
    void takeOver(const std::string& targetID, std::int64_t windowID, const std::optional<std::string>& ownerToken);
    runtime::Task<> closeTarget(std::string targetID);
    void releaseForeground(const std::string& targetID);
    void releaseBackground(const std::string& targetID);
    void stopInputMonitorIfUnused();
    void watchInput();
    void handlePresentationAction(const std::string& name, const Json& arguments);
    void recordPointer(const NativeAppInput::Route& route, platform::desktop::Point point, const std::string& kind);
    runtime::Task<> stopPreview(std::string targetID);

    // ---- observation
    struct ObserveRequest {
        bool visualOnly = false;
        bool preferCurrent = false;
        bool screenshot = false;
        std::optional<NativeWindowObservation> previousCapture;
        std::optional<std::set<std::int64_t>> windowIDsBefore;
        bool retryingClosedWindow = false;
        std::optional<std::int64_t> retriedWindow;
    };
    runtime::Task<Json> observe(std::string targetID, ObserveRequest request);
    Json frame(const platform::desktop::Image& image) const;
    glimmet::WindowMutationIdentity currentPreviewIdentity(const std::string& targetID) const;
    runtime::Task<> deliverPreview(std::string targetID, std::string generation, glimmet::WindowMutationIdentity expected,
                                   std::string data, int width, int height, std::int64_t capturedAt);

    // ---- services
    NativePresentationController& presentation();
    NativeRecorderController& recorder();
    NativeAgentPointerController& pointers() { return *pointers_; }
    NativeAppInput& input() { return *input_; }
    const std::map<std::string, Target>& targets() const { return targets_; }
    std::map<std::string, Target>& mutableTargets() { return targets_; }
    const std::map<std::string, runtime::TaskHandle>& tasks() const { return tasks_; }
    const std::optional<std::string>& foregroundTarget() const { return foregroundTarget_; }
    bool monitoring() const { return inputMonitor_.has_value(); }
    const std::map<std::string, Preview>& previews() const { return previews_; }

    static std::string required(const Json& args, const std::string& key);
    static std::optional<std::int64_t> argInt(const Json& args, const char* key);
    static std::optional<bool> argBool(const Json& args, const char* key);
    static std::optional<std::string> argString(const Json& args, const char* key);

    // ---- application identity (resolve, list_apps, open)
    std::string resolveApp(const std::string& app, std::optional<std::int64_t> processID);
    std::string validateApp(const std::string& location);
    std::vector<std::string> installedApps();
    Json describe(const std::string& location);
    bool isDevelopmentZEM(const std::string& location) const;
    bool refusedSigningIdentifier(const std::string& signingID) const;

private:
    runtime::Task<> runRequest(std::string id, std::string op, Json args);
    std::string frontmostAppID();
    bool screenLocked() const;
    Json status();
    runtime::Task<Json> requestPermissions(const Json& args);
    Json resolveOperation(const Json& args);
    Json listApps(const Json& args);
    runtime::Task<Json> open(const Json& args);
    runtime::Task<Json> observeOperation(const Json& args);
    runtime::Task<Json> foreground(const Json& args);
    Json releaseForegroundOperation(const Json& args);
    runtime::Task<Json> focusView(const Json& args);
    runtime::Task<Json> takeOverOperation(const Json& args);
    runtime::Task<Json> preview(const Json& args);
    runtime::Task<Json> frameOperation(const Json& args);
    runtime::Task<Json> act(const Json& args);
    runtime::Task<Json> wait(const Json& args);
    runtime::Task<Json> batch(const Json& args);
    runtime::Task<Json> presentationOperation(const Json& args);
    // clipboard_status, clipboard_get, clipboard_set, clipboard_clear, clipboard_save, clipboard_restore
    runtime::Task<Json> clipboardOperation(const std::string& op, const Json& args);
    glimmet::ClipboardService& clipboardService();
    // The act "paste_payload": any payload pasted through a temporary clipboard write.
    runtime::Task<> pastePayload(const Json& args, const NativeAppInput::Route& route, Validate validate);
    // The act announced in the user's mutation journal and recorded there when it ends.
    runtime::Task<Json> actAsMutation(const Json& args);
    Json mutationWatermark(const Json& args);
    glimmet::DesktopMutationWatermarkStore& watermarks();
    // The lanes of a mutating operation, polled on the loop until taken; fails with the lane
    // time-out refusal (or the cancellation) without having held anything.
    runtime::Task<glimmet::DesktopOperationLaneCoordinator::HeldLanes> takeLanes(glimmet::DesktopOperationScope scope,
                                                                                glimmet::DesktopOperationAccess access);
    glimmet::DesktopOperationLaneCoordinator& operationLaneCoordinator();

    // observation internals
    runtime::Task<Json> observeCapture(std::string targetID, ObserveRequest request, std::int64_t t0,
                                       std::optional<std::int64_t> selected, std::optional<std::int64_t> windowAtStart,
                                       std::shared_ptr<NativeHostedWindow> hostedAtStart);
    std::optional<std::int64_t> selectWindow(const std::string& targetID, const ObserveRequest& request);
    void refreshBackgroundContext(const std::string& targetID, std::int64_t windowID,
                                  const std::shared_ptr<NativeAccessibilitySnapshot>& accessibility);
    void refreshBackgroundContext(const std::string& targetID, std::int64_t windowID, std::optional<bool> webContent);
    NativeAccessibilitySnapshot::Context snapshotContext(std::shared_ptr<runtime::TaskContext> task);
    Validate actGuard(const std::string& targetID, bool ownsForeground, std::int64_t foregroundGeneration,
                      glimmet::WindowMutationIdentity identity, platform::desktop::Rect bounds);
    Target* find(const std::string& targetID);
    std::string newUUID();
    std::vector<platform::desktop::WindowInfo> ownedWindows(std::int32_t pid);
    void unlockAndClose(int fd);

    HostEnvironment env_;
    runtime::Loop& loop_;
    glimmet::SystemIdentityResolver identity_;
    glimmet::PermissionsService permissions_;
    NativeHostedWindow::Context hostedContext_;
    std::unique_ptr<NativeAgentPointerController> pointers_;
    std::unique_ptr<NativeWindowCapture> capture_;
    std::unique_ptr<NativeBackgroundWindow> background_;
    std::unique_ptr<NativeAppInput> input_;
    std::unique_ptr<NativeClipboard> clipboard_;
    std::unique_ptr<platform::pasteboard::ItemPasteboards> pasteboards_;
    std::unique_ptr<glimmet::ClipboardService> clipboardService_;
    std::unique_ptr<glimmet::DesktopMutationWatermarkStore> watermarks_;
    std::unique_ptr<glimmet::DesktopOperationLaneCoordinator> operationLaneCoordinator_;
    std::unique_ptr<NativeRecorderController> recorder_;
    std::map<std::string, Target> targets_;
    std::map<std::string, runtime::TaskHandle> tasks_;
    std::map<std::string, std::string> requestTargets_;
    std::optional<std::string> foregroundTarget_;
    std::optional<int> foregroundFD_;
    std::optional<std::uint64_t> inputMonitor_;
    std::optional<std::string> inputMonitorGeneration_;
    bool shuttingDown_ = false;
    std::map<std::string, Preview> previews_;
    std::unique_ptr<NativePresentationController> presentation_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The lanes a target's operations take: its observed window, else its process generation.
glimmet::DesktopOperationScope targetScope(const NativeController::Target& target);

}  // namespace rodarira
