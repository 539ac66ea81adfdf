#pragma once
// The names of the events the core sends to the user interface and the few it listens to, and the
// labels of the windows targeted events go to. Payloads are their senders' business.

#include <array>
#include <string>
#include <string_view>

namespace klavora::dispatch::event_names {

// Window labels.
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kRecorderWindow = "recorder";
inline constexpr std::string_view kRecordingPreviewWindow = "recording-preview";

// Sent by the core.
inline constexpr std::string_view kSidecarEvent = "sidecar:event";
inline constexpr std::string_view kComputerUseDisconnected = "computer-use:disconnected";
inline constexpr std::string_view kSetupEvent = "setup:event";
inline constexpr std::string_view kDetachedWindowsChanged = "detached-windows:changed";
inline constexpr std::string_view kWorkspacesChanged = "workspaces:changed";  // window "main"
inline constexpr std::string_view kCityPassportChanged = "city-passport:changed";
inline constexpr std::string_view kAppCloseFlushRequest = "app:close-flush-request";
inline constexpr std::string_view kMenuOpenSettings = "menu:open-settings";
inline constexpr std::string_view kMenuGettingStarted = "menu:getting-started";
inline constexpr std::string_view kMenuContactSupport = "menu:contact-support";
inline constexpr std::string_view kMenuToggleLeftSidebar = "menu:toggle-left-sidebar";
inline constexpr std::string_view kMenuToggleRightSidebar = "menu:toggle-right-sidebar";
inline constexpr std::string_view kOpenFeedbackDialog = "open_feedback_dialog";
inline constexpr std::string_view kMenuCheckForUpdates = "menu:check-for-updates";
inline constexpr std::string_view kMenuCloseTab = "menu:close-tab";
inline constexpr std::string_view kFsChanged = "fs:changed";
inline constexpr std::string_view kCloneProgress = "clone:progress";
inline constexpr std::string_view kCloneGithubSignInRequired = "clone:github-sign-in-required";
inline constexpr std::string_view kAgentRequest = "zem:agent-request";  // window "main"
inline constexpr std::string_view kGrokAuthChanged = "grok:auth-changed";
inline constexpr std::string_view kCodexResetAttemptChanged = "codex_reset_attempt_changed";
inline constexpr std::string_view kAgentBinaryProgress = "agent_binary_progress";
inline constexpr std::string_view kEditorOpened = "editor:opened";  // window "main"
inline constexpr std::string_view kDictationReleased = "dictation://released";
inline constexpr std::string_view kDictationStopRequested = "dictation://stop-requested";
inline constexpr std::string_view kDictationAudioError = "dictation://audio-error";
inline constexpr std::string_view kDictationAudioFrame = "dictation://audio-frame";
inline constexpr std::string_view kDictationHardBoundary = "dictation://hard-boundary";
inline constexpr std::string_view kComputerUseSwitch = "computer-use:switch";
inline constexpr std::string_view kComputerUseRecorderStart = "computer-use:recorder-start";  // window "recorder"
inline constexpr std::string_view kComputerUseRecording = "computer-use:recording";
inline constexpr std::string_view kComputerUseNavigate = "computer-use:navigate";
inline constexpr std::string_view kComputerUseReply = "computer-use:reply";
inline constexpr std::string_view kComputerUseState = "computer-use:state";
inline constexpr std::string_view kComputerUseRecordingRegion = "computer-use:recording-region";
inline constexpr std::string_view kComputerUseRecordingAccess = "computer-use:recording-access";  // "recorder"
inline constexpr std::string_view kComputerUseRecordingMeter = "computer-use:recording-meter";    // "recorder"
inline constexpr std::string_view kComputerUseRecordingWork = "computer-use:recording-work";  // "recording-preview"
inline constexpr std::string_view kCapabilityDiagnostic = "capability:diagnostic";            // window "main"
inline constexpr std::string_view kCreativeRuntimeProgress = "creative-runtime:progress";
inline constexpr std::string_view kCreativeConnectorsChanged = "creative-connectors:changed";
inline constexpr std::string_view kCreativePreferencesChanged = "creative-preferences:changed";
inline constexpr std::string_view kSollmarkConnectProgress = "sollmark-connect:progress";
inline constexpr std::string_view kComputerUseRecordingSettings = "computer-use:recording-settings";
inline constexpr std::string_view kFileDragMoved = "file-drag:moved";  // the web view that started the drag
inline constexpr std::string_view kFileDragEnded = "file-drag:ended";
inline constexpr std::string_view kNotificationClicked = "notification:clicked";
inline constexpr std::string_view kActivityUpdated = "activity_updated";
inline constexpr std::string_view kAppDeliveryProbe = "app:delivery-probe";

// Sent by the user interface.
inline constexpr std::string_view kAppCloseFlushed = "app:close-flushed";

// "pty:{id}:data" and "pty:{id}:exit"; not valid event names when the id holds other characters
// than letters, digits, "-", "/", ":" and "_", and then never sent.
inline std::string pty_data(std::string_view session_id) { return "pty:" + std::string(session_id) + ":data"; }
inline std::string pty_exit(std::string_view session_id) { return "pty:" + std::string(session_id) + ":exit"; }

inline constexpr std::array kAll = {
    kSidecarEvent, kComputerUseDisconnected, kSetupEvent, kDetachedWindowsChanged, kWorkspacesChanged,
    kCityPassportChanged, kAppCloseFlushRequest, kMenuOpenSettings, kMenuGettingStarted, kMenuContactSupport,
    kMenuToggleLeftSidebar, kMenuToggleRightSidebar, kOpenFeedbackDialog, kMenuCheckForUpdates, kMenuCloseTab,
    kFsChanged, kCloneProgress, kCloneGithubSignInRequired, kAgentRequest, kGrokAuthChanged,
    kCodexResetAttemptChanged, kAgentBinaryProgress, kEditorOpened, kDictationReleased, kDictationStopRequested,
    kDictationAudioError, kDictationAudioFrame, kDictationHardBoundary, kComputerUseSwitch,
    kComputerUseRecorderStart, kComputerUseRecording, kComputerUseNavigate, kComputerUseReply, kComputerUseState,
    kComputerUseRecordingRegion, kComputerUseRecordingAccess, kComputerUseRecordingMeter,
    kComputerUseRecordingWork, kCapabilityDiagnostic, kCreativeRuntimeProgress, kCreativeConnectorsChanged,
    kCreativePreferencesChanged, kSollmarkConnectProgress, kComputerUseRecordingSettings, kFileDragMoved,
    kFileDragEnded, kNotificationClicked, kActivityUpdated, kAppDeliveryProbe, kAppCloseFlushed,
};

}  // namespace klavora::dispatch::event_names
