#pragma once
// What edit previews need of the editing session of an open project. The session implements
// it; previews hold it weakly.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/persistence/store/EditRecipePlan.h"
#include "KlavoraEditor/persistence/store/EditSourceSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class PreviewSession {
public:
    virtual ~PreviewSession() = default;

    virtual std::int64_t projectRevision() const = 0;
    virtual std::string activeTimelineId() const = 0;
    virtual std::optional<std::filesystem::path> projectURL() const = 0;
    virtual const std::vector<Timeline>& timelines() const = 0;
    virtual std::set<std::string> missingMediaRefs() const = 0;
    virtual bool previewSessionClosed() const = 0;
    // Installed by every preview start; the project document calls it once when it closes.
    virtual void setCancelTransientPreview(std::function<void()> action) = 0;
    // Plans the actions on the active timeline without changing the session; raises ToolRefusal.
    virtual EditRecipePlan planActions(const std::vector<nlohmann::json>& actions) const = 0;
    // Called on the main thread: a capture of the working edit that may run on any thread.
    // Raises RevisionIssue (for instance while the shot notes are unreadable).
    virtual std::function<EditSourceSnapshot()> snapshotCapture() const = 0;

    // The active timeline, else the first; none without timelines.
    const Timeline* activeTimeline() const;
};

}  // namespace klavora::editor
