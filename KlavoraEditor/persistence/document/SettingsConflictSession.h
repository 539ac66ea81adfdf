#pragma once
// What the project settings conflict sheet needs of the editing session.

#include "KlavoraEditor/persistence/document/CanvasMismatch.h"
#include "KlavoraEditor/core/model/Timeline.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

// A failed choice; the message is shown as is.
class CanvasMismatchFailure : public std::runtime_error {
public:
    explicit CanvasMismatchFailure(const std::string& message) : std::runtime_error(message) {}
};

class SettingsConflictSession {
public:
    virtual ~SettingsConflictSession() = default;
    virtual const Timeline* activeTimeline() const = 0;
    virtual std::optional<CanvasMismatch> pendingSettingsMismatch() const = 0;
    // Lets the held import go on, with the clip's canvas when `useClip`; raises CanvasMismatchFailure.
    virtual void resolveSettingsMismatch(const std::string& mismatchId, bool useClip) = 0;
    // A warning toast in the media panel.
    virtual void mediaPanelToast(const std::string& message) = 0;
};

}  // namespace klavora::editor
